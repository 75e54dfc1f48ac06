// Where a slice's pieces go and what they are called. The tool names a
// piece by the picture, piece_0_<c> its top strip, in every format and for
// every source row order; the slicer counts stored rows, so that its row 0
// of a bottom-up BMP is the bottom strip. Its BMP pieces are therefore
// written into a private folder inside OUTDIR under its own names and then
// renamed into OUTDIR under the picture's, each in one step, so that OUTDIR
// only ever holds whole pieces under their right names.
#ifndef BMPGRID_CLI_SLICE_PIECES_H
#define BMPGRID_CLI_SLICE_PIECES_H

#include <string>
#include <vector>

#include "folder.h"
#include "piece_folder.h"
#include "piece_formats.h"

namespace cli {

// The length of a staging folder's name (".bmpgrid-slice-" and 12 letters).
constexpr std::size_t kStagingNameBytes = 27;

// The row a piece of the picture's row `row` has in the slicer's names.
inline int storedRow(int row, int rows, bool bottomUp) { return bottomUp ? rows - 1 - row : row; }

// Makes a private folder (only this user may enter it, removed with what
// it holds when the holder goes, and on an interrupt) inside `in`, the
// opened OUTDIR, locked for as long as `lock` lives, so that a later slice
// can tell one left by a killed slice from one still in use. Prints the
// error line and returns false on failure.
bool makeStagingFolder(const std::string& in, const std::string& shownIn, PrivateFolder* staging,
                       os::OpenFolder* lock);

// The staging folders of this user's in `in` (the opened OUTDIR) that no
// running slice holds: left by slices that were killed. Their names,
// without the folder.
std::vector<std::string> staleStagingFolders(const std::string& in);

// Removes them (--clean), or warns of them; false after the error line
// when one cannot be removed.
bool dealWithStaleStaging(const std::string& in, const std::string& shownIn, bool clean, bool quiet);

// The name the user sees for a piece file under OUTDIR as given.
std::string shownPieceName(const std::string& outDir, int row, int column, const char* ending = ".bmp");

// The piece a slicer's line names in `folder`: where its name begins and
// ends in the line, and its row and column there.
struct NamedPiece {
    std::size_t at = 0, end = 0;
    PieceIndex index{};
};
bool pieceInLine(const std::string& line, const std::string& folder, NamedPiece* named);

// A slicer's line naming a piece in `written` (the staging folder, or the
// opened OUTDIR) made to name it as the user will find it under OUTDIR:
// renamed to the picture's row when `bottomUp`.
std::string shownSliceLine(const std::string& line, const std::string& written, const std::string& outDir, int rows,
                           bool bottomUp);

// The same for a line of the slicer given one row of pieces: the pieces it
// names (its row 0) are of the picture's row `row`.
std::string shownSliceLine(const std::string& line, const std::string& written, const std::string& outDir, int row);

// The slicer's pieces in a staging folder, on their way into OUTDIR.
struct StagedPieces {
    StagedPieces() = default;
    StagedPieces(const StagedPieces&) = delete;
    StagedPieces& operator=(const StagedPieces&) = delete;
    ~StagedPieces();  // removes the pieces not moved (a failed slice's)
    std::string staging;  // the private folder the slicer writes into
    std::string folder;   // the opened OUTDIR
    std::string outDir;   // OUTDIR as the user gave it
    int columns = 0;
    int rows = 0;
    bool bottomUp = false;
    std::vector<bool> placed;  // by the slicer's row-major order
    std::string failed;        // the piece that could not be placed
    int error = 0;
};

// Moves the piece a slicer's "Written: " line names into OUTDIR under the
// picture's name, at once, so that a slice over an earlier one needs room
// for one row of pieces beside the old ones, as the slicer writes them.
void placeFromLine(const std::string& line, StagedPieces* pieces);

// Moves every piece not moved yet. Prints the error line and returns false
// on failure (the pieces moved before it stay, the others go with the
// staging folder).
bool placeRest(StagedPieces* pieces);

}  // namespace cli

#endif
