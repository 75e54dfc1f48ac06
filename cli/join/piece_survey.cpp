/*
 * Reads the size and depth in each piece's headers, works out the grid's cells from them, and
 * compares the pieces with those cells and with an even slice of the same total. surveyPieces
 * stops at the first piece it cannot read, which leaves the survey incomplete. The functions after
 * it take that survey and turn it into an output size, warning lines or an error line. The survey
 * is all they share, so surveyPieces must run first; an incomplete one gives a size of 0 and no
 * warnings.
 */
#include "piece_survey.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "file_bytes.h"
#include "os.h"
#include "piece_folder.h"
#include "stride.h"

namespace cli {
namespace {

constexpr std::size_t kNamesListed = 10;

using Size = PieceSize;

// Tells two failures apart: openError holds the errno when the file did not open, and is 0 when it
// opened but its headers are short or lack the BMP magic. errno is taken right after the open,
// before another call can change it. On false, size is left as it was.
bool readSize(const std::string& name, Size* size, int* openError, bool* notRegular) {
    bmpgrid::FileHandle file(os::openInput(name, notRegular));
    *openError = file ? 0 : errno;
    bmpgrid::BmpHeaders headers;
    if (!file || !bmpgrid::loadHeaders(file.get(), &headers) || headers.file.bfType != bmpgrid::kBmpMagic) return false;
    size->width = headers.info.biWidth;
    size->height = bmpgrid::rowCount(headers.info);
    size->bitCount = headers.info.biBitCount;
    return true;
}

// The size a slice of `total` pixels into `count` parts gives part `i`:
// the remainder goes one pixel each to the first parts.
std::int64_t slicedSize(std::int64_t total, int count, int i) { return total / count + (i < total % count ? 1 : 0); }

// With 12 items this gives the first 10 and ends in " and 2 more".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kNamesListed; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > kNamesListed) text += " and " + std::to_string(items.size() - kNamesListed) + " more";
    return text;
}

// The value most of `values` have, the larger on a tie.
std::int64_t mostCommon(std::vector<std::int64_t> values) {
    // Sorting puts equal values side by side, so each turn of the loop measures one run, from i up
    // to j.
    std::sort(values.begin(), values.end());
    std::int64_t best = 0;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j < values.size() && values[j] == values[i]) ++j;
        // A later run of the same length replaces the earlier one, and later means larger here:
        // 150, 150, 200, 200 gives 200.
        if (j - i >= bestCount) best = values[i], bestCount = j - i;
        i = j;
    }
    return best;
}

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// sizes must hold columns * rows entries, since they are indexed without a check. Widths are
// counted down a column and heights along a row: a column with widths 4, 4 and 2 is 4 wide.
GridCells cellsOf(const std::vector<PieceSize>& sizes, int columns, int rows) {
    GridCells cells;
    for (int c = 0; c < columns; ++c) {
        std::vector<std::int64_t> widths;
        for (int r = 0; r < rows; ++r) widths.push_back(sizes[std::size_t(r) * std::size_t(columns) + std::size_t(c)].width);
        cells.widths.push_back(mostCommon(widths));
    }
    for (int r = 0; r < rows; ++r) {
        std::vector<std::int64_t> heights;
        for (int c = 0; c < columns; ++c)
            heights.push_back(sizes[std::size_t(r) * std::size_t(columns) + std::size_t(c)].height);
        cells.heights.push_back(mostCommon(heights));
    }
    return cells;
}

PieceSurvey surveyPieces(const std::string& prefix, int columns, int rows) {
    PieceSurvey survey;
    std::vector<Size> sizes(std::size_t(columns) * std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::string name = pieceFileName(prefix, r, c);
            int openError = 0;
            bool notRegular = false;
            if (readSize(name, &sizes[std::size_t(r) * columns + c], &openError, &notRegular)) continue;
            // Only a piece that exists but does not open is recorded. A missing one (ENOENT), or
            // one that opened with bad headers (openError 0), ends the survey without a name.
            if (openError != 0 && openError != ENOENT) {
                survey.unreadable = name;
                survey.unreadableError = openError;
                survey.notRegular = notRegular;
            }
            return survey;
        }
    }
    const auto at = [&](int r, int c) -> const Size& { return sizes[std::size_t(r) * columns + c]; };
    survey.cells = cellsOf(sizes, columns, rows);
    const GridCells& cells = survey.cells;
    for (int c = 0; c < columns; ++c) survey.width += cells.widths[std::size_t(c)];
    for (int r = 0; r < rows; ++r) survey.height += cells.heights[std::size_t(r)];
    survey.bitCount = at(0, 0).bitCount;
    // Set only once every piece has been read, because joinedSize relies on it to know that the
    // totals are real.
    survey.complete = true;

    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::int64_t cellWidth = cells.widths[std::size_t(c)], cellHeight = cells.heights[std::size_t(r)];
            survey.largestCell = std::max({survey.largestCell, cellWidth, cellHeight});
            const Size& piece = at(r, c);
            const std::string name = pieceFileName(prefix, r, c);
            // One side over the cell is enough: a 5x2 piece in a cell of 4x3 is listed here and
            // not as smaller too.
            if (piece.width > cellWidth || piece.height > cellHeight)
                survey.larger.push_back("'" + name + "' is " + sizeText(piece.width, piece.height) +
                                        ", larger than its cell of " + sizeText(cellWidth, cellHeight));
            else if (piece.width < cellWidth || piece.height < cellHeight)
                survey.smaller.push_back(name + " (" + sizeText(piece.width, piece.height) + " in a cell of " +
                                         sizeText(cellWidth, cellHeight) + ")");
        }
    }
    // Columns and rows whose sizes no slice of this picture gives, each
    // named by its piece of row 0 (column 0).
    for (int c = 0; c < columns; ++c) {
        // The expected width comes from the total of these same columns, so one odd column can put
        // others on the list: 4, 4 and 2 add up to 10, a slice gives 4, 3 and 3, and both the
        // second and third are named.
        const std::int64_t expected = slicedSize(survey.width, columns, c), width = cells.widths[std::size_t(c)];
        if (width != expected)
            survey.unlikeASlice.push_back(pieceFileName(prefix, 0, c) + " is " + std::to_string(width) +
                                          " pixels wide (a slice gives " + std::to_string(expected) + ")");
    }
    // The slicer gives the extra rows to the strips it stores first, which
    // are the bottom ones of a bottom-up picture, so they may lie at either
    // end of the rows here: a slice's heights in either order are a slice's.
    std::vector<std::string> unlike[2];
    // Heights 3, 3, 4 fail the first pass, which expects 4, 3, 3, but match the second, which
    // expects 3, 3, 4.
    for (int reversed = 0; reversed < 2; ++reversed)
        for (int r = 0; r < rows; ++r) {
            const std::int64_t expected = slicedSize(survey.height, rows, reversed ? rows - 1 - r : r);
            const std::int64_t height = cells.heights[std::size_t(r)];
            if (height != expected)
                unlike[reversed].push_back(pieceFileName(prefix, r, 0) + " is " + std::to_string(height) +
                                           " pixels high (a slice gives " + std::to_string(expected) + ")");
        }
    // An empty list means that order fits, and no row is reported. When neither fits, the first
    // pass's list is used, so the sizes named count the remainder from the top.
    if (!unlike[0].empty() && !unlike[1].empty())
        survey.unlikeASlice.insert(survey.unlikeASlice.end(), unlike[0].begin(), unlike[0].end());
    return survey;
}

void reportUnreadable(const PieceSurvey& survey) {
    if (survey.notRegular)
        reportInput(survey.unreadable, true, survey.unreadableError);
    else
        reportFile("read", survey.unreadable, survey.unreadableError);
}

std::uint64_t joinedSize(const PieceSurvey& survey, int tilt) {
    if (!survey.complete) return 0;
    std::int64_t width = survey.width, height = survey.height;
    if (tilt != 0) {
        // The canvas grows on every side by what the largest cell swings out.
        const double radians = tilt * 3.14159265358979323846 / 180.0;
        // Rounded up, with 2 pixels to spare: a largest cell of 101 tilted by 30 degrees swings
        // out 50.5, so the margin is 53 and each dimension grows by 106.
        const auto margin = static_cast<std::int64_t>(std::ceil(double(survey.largestCell) * std::sin(radians))) + 2;
        width += 2 * margin;
        height += 2 * margin;
    }
    const std::int64_t rowBytes = bmpgrid::stride(width, survey.bitCount);
    // Checked before the casts below, which would turn a negative value into a huge unsigned one.
    if (rowBytes <= 0 || height <= 0) return 0;
    return bmpgrid::kHeadersSize + std::uint64_t(rowBytes) * std::uint64_t(height);
}

// Gives up to two lines, each with its own line end. Pieces in survey.larger get none here.
std::string surveyWarnings(const PieceSurvey& survey, const std::string& pieces, const std::string& output) {
    std::string lines;
    if (survey.smaller.size() == 1)
        lines += "bmpgrid: warning: a piece is smaller than its cell, which stays partly white in '" + output +
                 "': " + listed(survey.smaller) + "\n";
    else if (!survey.smaller.empty())
        lines += "bmpgrid: warning: " + std::to_string(survey.smaller.size()) +
                 " pieces are smaller than their cells, which stay partly white in '" + output + "': " +
                 listed(survey.smaller) + "\n";
    if (!survey.unlikeASlice.empty())
        lines += "bmpgrid: warning: the pieces in '" + pieces + "' are not the cells of one slice of a " +
                 std::to_string(survey.width) + "x" + std::to_string(survey.height) + " picture: " +
                 listed(survey.unlikeASlice) + "\n";
    return lines;
}

}  // namespace cli
