// The row-stride rule and the size limits of a BMP image.
#ifndef BMPGRID_SHARED_STRIDE_H
#define BMPGRID_SHARED_STRIDE_H

#include <cstdint>

namespace bmpgrid {

// Bytes per stored pixel row. BMP pads every row up to a multiple of 4 bytes
// so that each row starts on a 32-bit boundary. A bit count below 8 gives 0
// bytes per pixel and so a stride of 0. Computed in 64 bits so that a huge
// width cannot overflow; divisions truncate toward zero as in 32-bit C.
std::int64_t stride(std::int64_t width, unsigned bitCount);

// The pixel-data size of an image, when it can be written as a BMP at all:
// its stride must fit a signed 32-bit number and 54 + stride x rows the
// 32-bit bfSize field. Returns false (and leaves *bytes alone) otherwise.
bool imageSize(std::int64_t width, std::int64_t rows, unsigned bitCount, std::uint32_t* bytes);

}  // namespace bmpgrid

#endif
