#ifndef MOSAREL_LOAD_PIECE_H
#define MOSAREL_LOAD_PIECE_H

#include <cstddef>
#include <cstdint>

#include "image_load.h"

namespace mosarel {

// Reads and checks one piece's headers without keeping its rows: piece->pixels
// stays empty, the rest of *piece is filled. `depth` is the bit count every
// piece must have, or 0 for piece_0_0, which sets it and must be 24 or 32
// bits. Returns 999, or 1 after the error line naming the piece: it cannot
// be read (missing, not a regular file, not an uncompressed BMP, a width of
// 0 or less, no rows, too large, shorter than its rows), its depth differs,
// or it is neither 24 nor 32 bits per pixel.
int loadPiece(const char* name, std::uint16_t depth, bmpgrid::PixelImage* piece);

// A piece whose headers passed the same checks as the whole-image load and
// whose file holds every row its headers claim, so that any of its rows can
// be read straight to where they are wanted.
struct PieceRows {
    bmpgrid::FileHandle file;
    bmpgrid::PixelLayout layout;
    std::uint16_t bitCount = 0;
    bool topDown = false;          // a negative biHeight
    bmpgrid::BmpInfoHeader info;   // as read, for use as a template
    std::uint64_t pixelsAt = 0;    // bfOffBits
    std::uint64_t position = 0;    // where the stream stands
    std::uint64_t fileBytes = 0;   // the file's size when it was opened
};

// Blocks of rows are read through a buffer of this size.
constexpr std::size_t kRowBlockBytes = std::size_t(256) << 10;

// Opens the piece and checks its headers and its size. False when it
// cannot be read.
bool openPiece(const char* name, PieceRows* piece);

// Reads `count` stored rows from row `first` on, without their padding:
// stored row first + k goes to `to` + k x toStride, or, `reversed`, to
// `to` + (count - 1 - k) x toStride. Reads through `block`
// (kRowBlockBytes). False when the rows cannot be read (the file was cut
// short meanwhile); rows before the shortfall may have been written.
bool readPieceRows(PieceRows& piece, std::int32_t first, std::int32_t count, unsigned char* to,
                   std::size_t toStride, bool reversed, unsigned char* block);

}  // namespace mosarel

#endif
