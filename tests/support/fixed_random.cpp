// Preloaded into a dynamically linked program (wine, and so the Windows build under it): every
// getrandom call gives bytes of 0x5a, so that the temporary name the program draws is known in
// advance, S65.h.a5a5a5a5.tmp, and a test can take it first.
#include <cstring>

#include <sys/types.h>

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned int /*flags*/)
{
    std::memset(buffer, 0x5a, length);
    return static_cast<ssize_t>(length);
}
