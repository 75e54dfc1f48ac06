#ifndef MOSAREL_LOAD_PIECE_H
#define MOSAREL_LOAD_PIECE_H

#include <cstddef>
#include <cstdint>

#include "image_load.h"

namespace mosarel {

// Reads and checks one piece whole without keeping its rows: piece->pixels
// stays empty, the rest of *piece is filled. `depth` is the bit count every
// piece must have, or 0 for piece_0_0, which sets it and must be 24 or 32
// bits. Returns 999, or 1 after the error line naming the piece: it cannot
// be read (missing, not a regular file, not an uncompressed BMP, a width of
// 0 or less, no rows, too large, short), its depth differs, or it is neither 24 nor 32 bits per
// pixel.
int loadPiece(const char* name, std::uint16_t depth, bmpgrid::PixelImage* piece);

// A piece whose headers passed the same checks as the whole-image load,
// positioned at its first row, so that its rows can be read straight to
// where they are wanted.
struct PieceRows {
    bmpgrid::FileHandle file;
    bmpgrid::PixelLayout layout;
    std::uint16_t bitCount = 0;
    bmpgrid::BmpInfoHeader info;  // as read, for use as a template
};

// Blocks of rows are read through a buffer of this size.
constexpr std::size_t kRowBlockBytes = std::size_t(256) << 10;

// Opens the piece and checks its headers. False when it cannot be read.
bool openPiece(const char* name, PieceRows* piece);

// Reads every row, row k to `to` + k x toStride, without the row padding,
// through `block` (kRowBlockBytes). False when the rows are short; the rows
// before the shortfall may have been written.
bool readRowsTo(PieceRows& piece, unsigned char* to, std::size_t toStride, unsigned char* block);

// Reads every row and keeps none: true when they are all there.
bool skipRows(PieceRows& piece, unsigned char* block);

// Reads all rows as they stand (padding included) into *buffer, replacing
// it by a larger one when its *capacity is too small. False when the rows
// are short or there is no memory.
bool readAllRows(PieceRows& piece, bmpgrid::HeapBytes* buffer, std::size_t* capacity);

}  // namespace mosarel

#endif
