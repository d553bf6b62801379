// Writes the fuzzers' seed corpus: tiny bitmaps of every padding, offset and row order, and the
// tables of some of them, as written and as an editor leaves them.
#include "bmp_builder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cout << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    using testing_support::encode_bmp;
    using testing_support::test_pattern;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int count = 0;
    const auto seed = [&](const std::string& bytes) {
        std::ofstream(folder / ("seed-" + std::to_string(++count)), std::ios::binary) << bytes;
    };
    for (int width = 0; width <= 5; ++width) {
        seed(encode_bmp(test_pattern(width, 2)));
        seed(encode_bmp(test_pattern(width, 3), {.topDown = true}));
    }
    seed(encode_bmp(test_pattern(3, 2), {.dataOffset = 138}));
    seed(encode_bmp(test_pattern(2, 2), {.sizeFieldExtra = 2, .trailer = "xy"}));
    seed(encode_bmp(test_pattern(4, 0)));
    seed(encode_bmp(test_pattern(2, 2)).substr(0, 60));
    for (int width = 1; width <= 3; ++width) {
        const std::string table = testing_support::expected_table(test_pattern(width, 2));
        seed(table);
        std::string lf;
        for (const char c : table) {
            if (c != '\r') {
                lf.push_back(c);
            }
        }
        seed(lf + "\n");
    }
    std::cout << count << " seeds in " << folder.string() << "\n";
    return 0;
}
