#include "platform/source_file.h"

namespace platform {

namespace fs = std::filesystem;

SourceOpen open_source(const fs::path& name, const fs::path& target, std::ifstream& in)
{
    // Without a buffer of its own: the readers take the file in blocks of their own, and a stream
    // buffer would read past what they ask for.
    in.close();
    in.clear();
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(name, std::ios::binary);
    std::error_code error;
    if (!in || fs::is_directory(name, error)) {
        in.close();
        return SourceOpen::Missing;
    }
    if (fs::equivalent(name, target, error)) {
        in.close();
        return SourceOpen::IsTarget;
    }
    return SourceOpen::Opened;
}

}  // namespace platform
