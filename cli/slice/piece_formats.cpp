/*
 * Builds a piece's path from its folder, cell and format; a format other than PNG or JPEG gets
 * .bmp.
 */
#include "piece_formats.h"

#include "piece_folder.h"

namespace cli {

const char* pieceEnding(PictureFormat format) {
    if (format == PictureFormat::kPng) return ".png";
    if (format == PictureFormat::kJpeg) return ".jpg";
    return ".bmp";
}

std::string encodedPieceName(const std::string& outDir, int row, int column, PictureFormat format) {
    std::string prefix = outDir;
    // An empty folder stays empty, leaving the name relative.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return pieceFileName(prefix, PieceIndex{row, column, pieceEnding(format)});
}

}  // namespace cli
