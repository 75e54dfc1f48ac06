#ifndef MOSAREL_LOAD_PIECE_H
#define MOSAREL_LOAD_PIECE_H

#include <cstdint>

#include "image_load.h"

namespace mosarel {

// Loads one piece whole. `depth` is the bit count every piece must have, or
// 0 for piece_0_0, which sets it and must be 24 or 32 bits. Returns 999, or
// 1 after the error line naming the piece: it cannot be read (missing, not
// a regular file, not an uncompressed BMP, a width of 0 or less, no rows,
// too large, short), its depth differs, or it is neither 24 nor 32 bits per
// pixel.
int loadPiece(const char* name, std::uint16_t depth, bmpgrid::PixelImage* piece);

}  // namespace mosarel

#endif
