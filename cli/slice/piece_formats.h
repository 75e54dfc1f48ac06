// Pieces as PNG or JPEG files (slice --format png|jpeg): the slicer writes
// its BMP pieces into a private temporary folder, and each is encoded into
// OUTDIR as piece_<r>_<c>.png or .jpg (piece_encoding.h), through a
// temporary file beside it that replaces an older piece only once complete.
#ifndef BMPGRID_CLI_PIECE_FORMATS_H
#define BMPGRID_CLI_PIECE_FORMATS_H

#include <memory>
#include <string>

#include "codecs.h"
#include "private_folder.h"

namespace cli {

// The ending of piece files in `format`: .bmp, .png or .jpg.
const char* pieceEnding(PictureFormat format);

// The name of a piece in `format` (.png, .jpg) under OUTDIR.
std::string encodedPieceName(const std::string& outDir, int row, int column, PictureFormat format);

}  // namespace cli

#endif
