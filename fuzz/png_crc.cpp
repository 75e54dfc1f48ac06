#include "png_crc.h"

#include <zlib.h>

namespace fuzz {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

void mendChunkCrcs(std::vector<std::uint8_t>* png) {
    std::vector<std::uint8_t>& b = *png;
    // Each chunk: length (4 bytes, big-endian), type (4), data, CRC (4) of
    // the type and the data.
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::uint32_t length = be32(&b[at]);
        if (length > b.size() - at - 12) return;
        const std::size_t end = at + 8 + length;
        const auto crc = std::uint32_t(crc32(crc32(0, nullptr, 0), &b[at + 4], uInt(4 + length)));
        b[end] = std::uint8_t(crc >> 24), b[end + 1] = std::uint8_t(crc >> 16);
        b[end + 2] = std::uint8_t(crc >> 8), b[end + 3] = std::uint8_t(crc);
        at = end + 4;
    }
}

}  // namespace fuzz
