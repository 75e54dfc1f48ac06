/*
 * Finds the orientation by checking the TIFF header, then walking the 12-byte entries of the first
 * directory; every offset is checked against the block's length before it is read, and whatever
 * does not fit gives 1.
 */
#include "exif_orientation.h"

#include <cstring>

namespace cli {

int exifOrientation(const std::uint8_t* payload, std::size_t size) {
    if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0) return 1;
    const std::uint8_t* tiff = payload + 6;
    const std::size_t length = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return 1;
    }
    const auto u16 = [&](std::size_t at) {
        return little ? unsigned(tiff[at] | tiff[at + 1] << 8) : unsigned(tiff[at] << 8 | tiff[at + 1]);
    };
    const auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at) | u16(at + 2) << 16) : std::uint32_t(u16(at) << 16 | u16(at + 2));
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);  // the first directory, where the orientation lives
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (ifd > length || length - ifd < 2) return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t(i) * 12;
        if (at + 12 > length) return 1;
        if (u16(at) != 0x0112) continue;
        // A SHORT, one of it, held in the entry itself.
        if (u16(at + 2) != 3 || u32(at + 4) != 1) return 1;
        // A SHORT fills the first two of the four value bytes in either byte order: big-endian 00
        // 06 00 00 gives 6.
        const unsigned value = u16(at + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

}  // namespace cli
