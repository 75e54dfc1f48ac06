// The piece files a folder holds, by the slicer's naming rule: what a join
// can work its grid out from, and what a new slice would leave stale.
#ifndef BMPGRID_CLI_PIECE_FOLDER_H
#define BMPGRID_CLI_PIECE_FOLDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The endings of piece files: the slicer's BMPs, the tool's PNG and JPEG
// pieces (slice --format), and the JPEG spelling other programs use; a join
// reads them all, in any case (piece_0_1.PNG, as some programs save).
constexpr const char* kPieceEndings[] = {".bmp", ".png", ".jpg", ".jpeg"};

struct PieceIndex {
    int row;
    int column;
    std::string ending = kPieceEndings[0];  // as the name spells it: one of kPieceEndings in any case
};

// Whether `name` is exactly `prefix` + piece_<row>_<column> and one of
// kPieceEndings in any case, with the indices written as the slicer writes
// them (decimal, no sign, no leading zero), and which piece it names.
bool parsePieceName(const std::string& name, const std::string& prefix, PieceIndex* index);

// The name the slicer gives piece (row, column).
std::string pieceFileName(const std::string& prefix, int row, int column);

// The name of the piece file `index` found.
std::string pieceFileName(const std::string& prefix, const PieceIndex& index);

// Every piece file in `folder` (UTF-8) whose name starts with `prefix`, of
// every format; nothing else in the folder counts. Empty when the folder
// cannot be read.
std::vector<PieceIndex> findPieces(const std::string& folder, const std::string& prefix);

// The files at the name of piece (row, column) under `prefix` (a join's
// prefix: a folder with its separator, or a folder and the start of the
// names): those of kPieceEndings in any case, in that order; when there is
// none, those of one other ending (piece_0_1.tif, .webp: pictures in a
// format the user may not know bmpgrid does not read), so that the one
// that is there is named rather than a .bmp that is not. Backups and
// copies with more than one ending (piece_0_1.bmp.bak) are never named.
std::vector<std::string> pieceFilesAt(const std::string& prefix, int row, int column);

// How many of `pieces` lie outside a grid of columns x rows (files, so a
// cell held as a BMP and as a PNG counts twice).
std::size_t countOutside(const std::vector<PieceIndex>& pieces, int columns, int rows);

// The smallest grid from piece_0_0 that holds every piece found, how many
// of its pieces are missing and the names of the first of them. A cell
// that holds a file of another ending (pieceFilesAt()) is not missing: it
// is the join's to read, and to name when it cannot.
constexpr std::size_t kMissingListed = 10;
struct InferredGrid {
    int columns = 0;
    int rows = 0;
    std::uint64_t missingCount = 0;
    std::vector<std::string> missing;
};
InferredGrid inferGrid(const std::vector<PieceIndex>& pieces, const std::string& folder, const std::string& prefix);

}  // namespace cli

#endif
