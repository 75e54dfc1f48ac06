#ifndef TESSIVO_WRITE_PIECE_H
#define TESSIVO_WRITE_PIECE_H

#include "grid_split.h"
#include "image_load.h"

namespace tessivo {

// Writes one piece file: the cell `columns` x `rows` of `source` as its own
// BMP, headers from the source's info header, each row padded with zeros,
// the rows written a block of up to 1 MiB at a time, the headers with the
// first. Returns 999, or 1 after printing the error line (a file that could
// not be created or written, or no row buffer). A file left half-written by
// a failure stays where it is.
int writePiece(const bmpgrid::PixelImage& source, const char* name, Span columns, Span rows);

}  // namespace tessivo

#endif
