#include "output_file.h"

namespace bmpgrid {

std::string partialStem(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kRandomAndEnding = 12 + 4;  // the random part and ".tmp"
    constexpr std::size_t kRoom = kLongestName - (sizeof kPartialMark - 1) - kRandomAndEnding;
    std::size_t end = path.size();
    if (end - start > kRoom) {
        end = start + kRoom;
        // Not in the middle of a UTF-8 sequence: back to its first byte.
        while (end > start && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
    }
    return path.substr(0, end) + kPartialMark;
}

}  // namespace bmpgrid
