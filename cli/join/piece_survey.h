// What the headers of a grid's pieces say before they are joined: the size
// of the picture they make, and whether they look like the cells of one
// slice. Only the 54 header bytes of each piece are read.
#ifndef BMPGRID_CLI_PIECE_SURVEY_H
#define BMPGRID_CLI_PIECE_SURVEY_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// A piece's size and depth, as its headers say.
struct PieceSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bitCount = 0;
};

// The widths of a grid's columns and heights of its rows, worked out from
// every piece: the size most pieces of the column (row) have, the larger
// on a tie, so that one piece cropped or grown by another program is the
// odd one out and not the measure of its neighbours. (The joiner itself
// measures row 0 and column 0 only.) `sizes` are row-major.
struct GridCells {
    std::vector<std::int64_t> widths;
    std::vector<std::int64_t> heights;
};
GridCells cellsOf(const std::vector<PieceSize>& sizes, int columns, int rows);

struct PieceSurvey {
    bool complete = false;  // every piece's headers could be read
    std::int64_t width = 0;   // the widths of row 0, added up
    std::int64_t height = 0;  // the heights of column 0, added up
    std::int64_t largestCell = 0;  // the largest column width or row height
    unsigned bitCount = 0;         // piece_0_0's
    // "p/piece_0_1.bmp (2x2 in a cell of 4x3)" for each piece smaller than
    // its cell, and "p/piece_0_2.bmp is 2 pixels wide (a slice gives 3)" for each piece of row 0 or
    // column 0 whose size is not the one a slice of this picture gives.
    std::vector<std::string> smaller;
    std::vector<std::string> unlikeASlice;
    // "'p/piece_0_1.bmp' is 200x200, larger than its cell of 150x150" for
    // each piece that does not fit its cell, which the join refuses.
    std::vector<std::string> larger;
    GridCells cells;  // the true widths and heights
    // The first piece that exists but cannot be opened (no permission, or
    // no regular file: a FIFO, a device, a folder), and the system's
    // reason; a missing piece is the joiner's to name.
    std::string unreadable;
    int unreadableError = 0;
    bool notRegular = false;
};


// The headers of the columns x rows pieces under `prefix`. Pieces that
// are missing or damaged are left to the joiner, which names them; none is
// waited on (a FIFO at a piece's name is unreadable at once).
PieceSurvey surveyPieces(const std::string& prefix, int columns, int rows);

// The one error line for survey.unreadable.
void reportUnreadable(const PieceSurvey& survey);

// The bytes of the BMP the joiner writes from them, tilted by up to `tilt`
// degrees; 0 when the survey is not complete.
std::uint64_t joinedSize(const PieceSurvey& survey, int tilt);

// The warning lines for pieces that do not belong together, "" when none.
std::string surveyWarnings(const PieceSurvey& survey, const std::string& pieces, const std::string& output);

}  // namespace cli

#endif
