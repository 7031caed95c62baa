// Preloaded into a program under test in place of the system's random source: getrandom gives
// the bytes of FIXED_RANDOM_BYTES, repeated, so that a test can tell what follows from them.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

extern "C" ssize_t getrandom(void* buffer, std::size_t length, unsigned int /*flags*/)
{
    const char* const bytes = std::getenv("FIXED_RANDOM_BYTES");
    const std::size_t count = bytes != nullptr ? std::strlen(bytes) : 0;
    auto* const into = static_cast<unsigned char*>(buffer);
    for (std::size_t index = 0; index < length; ++index)
        into[index] = count > 0 ? static_cast<unsigned char>(bytes[index % count]) : 0;
    return static_cast<ssize_t>(length);
}
