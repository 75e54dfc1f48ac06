/*
 * Derives padded row sizes, then checks the image sizes built on them against BMP's limits.
 */
#include "stride.h"

#include "bmp_layout.h"

namespace bmpgrid {

std::int64_t stride(std::int64_t width, unsigned bitCount) {
    const std::int64_t bytesPerPixel = bitCount / 8;
    // Adding 3 first rounds up: 5 pixels at 24 bits take 15 bytes, stored as 16.
    return ((width * bytesPerPixel + 3) / 4) * 4;
}

bool imageSize(std::int64_t width, std::int64_t rows, unsigned bitCount, std::uint32_t* bytes) {
    // A zero width or row count passes and gives 0 bytes.
    if (width < 0 || rows < 0) return false;
    const std::int64_t rowBytes = stride(width, bitCount);
    if (rowBytes > INT32_MAX) return false;
    // rowBytes < 2^31 and rows < 2^32 keep the product far inside 64 bits.
    if (rows > UINT32_MAX) return false;
    const std::int64_t total = rowBytes * rows;
    if (total > static_cast<std::int64_t>(UINT32_MAX - kHeadersSize)) return false;
    *bytes = static_cast<std::uint32_t>(total);
    return true;
}

}  // namespace bmpgrid
