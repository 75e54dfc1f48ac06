// The pieces of a join as the joiner takes them. Pieces are often retouched
// and saved again by other programs, as BMPs with bit fields, alpha or an
// OS/2 header, or as PNG and JPEG files (piece_<r>_<c>.png, .jpg, .jpeg):
// each such piece is converted to a plain BMP among the tool's private
// temporary files, and the joiner reads the set from there. Plain pieces
// are used as they are (linked there, when others needed converting).
#ifndef BMPGRID_CLI_PIECE_INPUTS_H
#define BMPGRID_CLI_PIECE_INPUTS_H

#include <memory>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "os.h"
#include "piece_folder.h"
#include "piece_survey.h"
#include "private_folder.h"

namespace cli {

struct PieceInputs {
    PieceInputs() = default;
    PieceInputs(const PieceInputs&) = delete;
    PieceInputs& operator=(const PieceInputs&) = delete;
    ~PieceInputs();  // removes every private file, on every path out

    // Text naming private copies (a joiner's line, a warning), made to name
    // the user's files.
    std::string userLine(const std::string& line) const;

    std::string libraryPrefix;        // what the joiner is given
    std::vector<std::string> names;   // the user's piece files, in the joiner's row-major order
    int columns = 0;
    std::size_t converted = 0;        // pieces converted
    // The private set makes a top-down output of pieces whose own would be
    // bottom-up (preparePieces with `topDownOutput`): the joiner's lines
    // count rows from the top instead of the bottom.
    bool turned = false;
    // The private set, in a private folder (removed at the end and on an
    // interrupt, named by a later run when a killed join left it).
    PrivateFolder folder;
    std::vector<std::string> made;    // the private files, removed at the end
};

// The name of piece (row, column) under `prefix` as it exists: .bmp first,
// then .png, .jpg, .jpeg, each in any case; else a file of another ending
// there (piece_0_1.tif); the .bmp name when none is.
std::string existingPieceName(const std::string& prefix, int row, int column);

// Looks at every piece of the grid under `prefix` (the joiner's prefix) and
// converts those the joiner does not take. Returns kExitOk with
// inputs->libraryPrefix set, or prints the one error line (the decoder's
// reason, naming the piece) and returns the exit status. A missing piece is
// left to the joiner, which names it; a cell with two files (piece_0_0.bmp
// and piece_0_0.png, say, from slices in two formats) is refused, naming
// both, rather than joined from whichever came first. Each piece that is
// decoded may have at most `maxPixels` (0: no limit), as a slice's source.
//
// Pieces are named by the picture, row 0 its top strip, whatever row order
// each file stores; the joiner's own names count stored rows of the output,
// so the private set renames them where those differ, and rewrites a piece
// whose rows run the other way from the top-left piece's. With
// `storedRows` the names are taken as the joiner's own (pieces a direct
// library call cut from a bottom-up BMP), each piece pasted as its file
// stores it.
//
// With `topDownOutput` (a straight join whose pieces each fill their cell,
// not by stored rows) the joiner gets a top-down piece_0_0 (a private set
// with that one rewritten, when the user's is bottom-up), so that its
// output is written top line first: the joiner's rows are then the
// picture's, and it turns over each bottom-up piece itself. A piece that
// fills its cell lands where it lands in either row order.
int preparePieces(const std::string& prefix, int columns, int rows, std::uint64_t maxPixels, bool storedRows,
                  PieceInputs* inputs, bool privateSet = false, bool topDownOutput = false);

// The joiner measures its grid from its row 0 and column 0 alone: where one
// of those pieces is smaller than the cell that all the pieces of its
// column (row) make, it is given the joiner padded with white to that size
// (white is what the joiner leaves where a piece does not reach), so that
// the cell keeps its true size for every piece. For a straight join of a
// private set (preparePieces with `privateSet`); prints the error line and
// returns false on failure.
bool padToCells(PieceInputs* inputs, const GridCells& cells, int rows);

}  // namespace cli

#endif
