#include "straight_join.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "image_write.h"
#include "join_output.h"
#include "load_piece.h"
#include "piece_name.h"
#include "report.h"
#include "stride.h"

namespace mosarel {

using namespace bmpgrid;

namespace {

// The output is put together a block of this many bytes of rows at a time
// (one row where a row is longer) and written with one request.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// At most this many pieces of a row of cells stay open from their check to
// their last rows; the others are opened again for each block of rows, so
// that a grid thousands of columns wide stays within the usual limit on
// open files.
constexpr int kMaxOpenPieces = 128;

int cannotRead(const char* name) { return fail(kResultFailed, "Error: cannot read '%s'\n", name); }

struct BandPiece {
    std::string name;
    PieceRows rows;
    bool reversed = false;  // stored the other way round from piece_0_0
};

// Opens piece (r, c) and checks that it can be placed. Returns 999, or 1
// after its line. A piece shorter than its rows cannot be read, whatever
// else is wrong with it.
int checkPiece(const char* name, const GridMeasures& grid, int r, int c, PieceRows* piece) {
    if (!openPiece(name, piece)) return cannotRead(name);
    if (piece->bitCount != grid.depth) return fail(kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
    // Cells are measured from row 0 and column 0 only; a larger piece would
    // spill into its neighbours or off the canvas.
    if (piece->layout.width > grid.colWidth[c] || piece->layout.rows > grid.rowHeight[r])
        return fail(kResultFailed, "Error: '%s' is larger than its cell of %" PRId32 "x%" PRId32 "\n", name,
                    grid.colWidth[c], grid.rowHeight[r]);
    return kResultDone;
}

void printPlaced(const char* name, const GridMeasures& grid, int r, int c) {
    std::printf("  Placed: %s at (%" PRId64 ", %" PRId64 ")\n", name, grid.colX[c], grid.rowY[r]);
}

// Checks every piece from row `fromRow` on and prints its line, as far as
// the first that fails.
int checkPieces(const char* prefix, int columns, int rows, const GridMeasures& grid, int fromRow) {
    NameBuffer name;
    for (int r = fromRow; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            pieceName(name, prefix, r, c);
            PieceRows piece;
            if (checkPiece(name, grid, r, c, &piece) != kResultDone) return kResultFailed;
            printPlaced(name, grid, r, c);
        }
    return kResultDone;
}

struct Blocks {
    HeapBytes rows;   // a block of output rows
    std::size_t rowCount = 0;
    HeapBytes piece;  // kRowBlockBytes, that piece rows are read through
};

// Opens a piece again for a block of rows; it must still be what it was.
bool reopen(BandPiece& piece) {
    PieceRows again;
    if (!openPiece(piece.name.c_str(), &again) || again.bitCount != piece.rows.bitCount ||
        again.layout.width != piece.rows.layout.width || again.layout.rows != piece.rows.layout.rows)
        return false;
    piece.rows = std::move(again);
    return true;
}

// Puts rows [first, first + count) of the cells of row r together from
// their pieces. Rows a piece does not reach, and what it leaves of its
// cell's width, stay white.
int fillBlock(std::vector<BandPiece>& pieces, const GridMeasures& grid, std::size_t outStride, std::int32_t first,
              std::int32_t count, Blocks& blocks) {
    unsigned char* const block = blocks.rows.get();
    std::memset(block, 255, outStride * static_cast<std::size_t>(count));
    const auto bytesPerPixel = static_cast<std::size_t>(grid.depth / 8);
    for (std::size_t c = 0; c < pieces.size(); ++c) {
        BandPiece& piece = pieces[c];
        const std::int32_t ph = piece.rows.layout.rows;
        const std::int32_t reached = std::min(first + count, ph) - first;
        if (reached <= 0) continue;
        // A piece stored the other way round gives its rows from its end.
        const std::int32_t stored = piece.reversed ? ph - first - reached : first;
        const bool keptOpen = c < static_cast<std::size_t>(kMaxOpenPieces);
        if (!keptOpen && !reopen(piece)) return cannotRead(piece.name.c_str());
        unsigned char* to = block + static_cast<std::size_t>(grid.colX[c]) * bytesPerPixel;
        if (!readPieceRows(piece.rows, stored, reached, to, outStride, piece.reversed, blocks.piece.get()))
            return cannotRead(piece.name.c_str());
        if (!keptOpen) piece.rows.file.reset();
    }
    return kResultDone;
}

// Checks the pieces of row r (printing their lines when `printLines`) and,
// unless `*writeFailed`, writes the rows of its cells. A failed write sets
// *writeFailed and is reported by the caller once every later piece has
// been checked, since a piece that cannot be placed is the first failure.
int joinBand(const char* prefix, int columns, int r, const GridMeasures& grid, bool printLines, std::FILE* out,
             std::size_t outStride, Blocks& blocks, bool* writeFailed) {
    std::vector<BandPiece> pieces(static_cast<std::size_t>(columns));
    const bool outputTopDown = grid.tmpl.biHeight < 0;
    NameBuffer name;
    for (int c = 0; c < columns; ++c) {
        BandPiece& piece = pieces[static_cast<std::size_t>(c)];
        pieceName(name, prefix, r, c);
        if (checkPiece(name, grid, r, c, &piece.rows) != kResultDone) return kResultFailed;
        if (printLines) printPlaced(name, grid, r, c);
        piece.name = name;
        piece.reversed = piece.rows.topDown != outputTopDown;
        if (c >= kMaxOpenPieces) piece.rows.file.reset();
    }
    const std::int32_t height = grid.rowHeight[r];
    const auto perBlock = static_cast<std::int32_t>(blocks.rowCount);
    for (std::int32_t first = 0; first < height && !*writeFailed; first += perBlock) {
        const std::int32_t count = std::min(perBlock, height - first);
        if (fillBlock(pieces, grid, outStride, first, count, blocks) != kResultDone) return kResultFailed;
        const std::size_t bytes = outStride * static_cast<std::size_t>(count);
        if (std::fwrite(blocks.rows.get(), 1, bytes, out) != bytes) *writeFailed = true;
    }
    return kResultDone;
}

}  // namespace

int joinStraight(const char* prefix, int columns, int rows, const GridMeasures& grid,
                 const bmpgrid_wchar_t* outputPath) {
    const auto width = static_cast<std::int32_t>(grid.totalW);
    const auto height = static_cast<std::int32_t>(grid.totalH);
    const auto outStride = static_cast<std::size_t>(stride(width, grid.depth));
    Blocks blocks;
    std::int32_t tallest = 0;
    for (int r = 0; r < rows; ++r) tallest = std::max(tallest, grid.rowHeight[r]);
    blocks.rowCount = std::max<std::size_t>(1, std::min<std::size_t>(kBlockBytes / outStride, std::size_t(tallest)));
    blocks.rows.reset(static_cast<unsigned char*>(std::malloc(blocks.rowCount * outStride)));
    blocks.piece.reset(static_cast<unsigned char*>(std::malloc(kRowBlockBytes)));
    if (!blocks.rows || !blocks.piece) return fail(kResultFailed, "Error: out of memory\n");

    JoinOutput output;
    switch (openJoinOutput(outputPath, &output)) {
        case OutputOpened::ok: break;
        case OutputOpened::outOfMemory: return kResultFailed;
        default:
            // Found only now, where it was found after every piece was
            // placed: the pieces' lines, or the first piece's failure, come
            // first, and then the silent result.
            checkPieces(prefix, columns, rows, grid, 0);
            return kResultFailed;
    }
    // An output written in place gets nothing before every piece has been
    // checked; their lines are printed by that check.
    const bool direct = writtenDirectly(output);
    if (direct && checkPieces(prefix, columns, rows, grid, 0) != kResultDone) {
        abandonJoinOutput(&output);
        return kResultFailed;
    }
    bool writeFailed = !writeHeaders(output.file.stream.get(), grid.tmpl, width, height);
    for (int r = 0; r < rows; ++r) {
        if (writeFailed) {
            // What today's order reports first: a later piece that cannot be
            // placed, else the write.
            const int checked = direct ? kResultDone : checkPieces(prefix, columns, rows, grid, r);
            abandonJoinOutput(&output);
            return checked == kResultDone ? cannotWriteOutput(output) : kResultFailed;
        }
        if (joinBand(prefix, columns, r, grid, !direct, output.file.stream.get(), outStride, blocks, &writeFailed) !=
            kResultDone) {
            abandonJoinOutput(&output);
            return kResultFailed;
        }
    }
    if (writeFailed) {
        abandonJoinOutput(&output);
        return cannotWriteOutput(output);
    }
    return finishJoinOutput(&output);
}

}  // namespace mosarel
