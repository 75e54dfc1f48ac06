#include "tilted_join.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "fast_paste.h"
#include "image_write.h"
#include "join_output.h"
#include "load_piece.h"
#include "piece_name.h"
#include "report.h"
#include "stride.h"
#include "tilt.h"

namespace mosarel {

using namespace bmpgrid;

namespace {

// Canvas bands of about this many bytes: small next to the pieces they are
// drawn from, large enough that a piece is pasted into few of them.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

int cannotRead(const char* name) { return fail(kResultFailed, "Error: cannot read '%s'\n", name); }

// One piece as placed: where its turned box lies on the canvas, and its
// rows while a band it reaches is drawn.
struct Placement {
    int row = 0;
    int column = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t stride = 0;
    bool reversed = false;  // stored the other way round from piece_0_0
    double angle = 0;
    std::int64_t centreX = 0;
    std::int64_t centreY = 0;
    std::int64_t top = 0;     // first canvas row the turned box reaches
    std::int64_t bottom = 0;  // last
    HeapBytes pixels;
    std::size_t capacity = 0;
};

// The canvas rows the turned piece's box spans, from the corners as the
// placement turns them, one row wider on each side than the box.
void turnedRows(Placement& p) {
    const double theta = p.angle * DEG_TO_RAD;
    const double co = std::cos(theta);
    const double si = std::sin(theta);
    const double hw = p.width * 0.5;
    const double hh = p.rows * 0.5;
    const double cornerX[4] = {-hw, hw, hw, -hw};
    const double cornerY[4] = {-hh, -hh, hh, hh};
    double minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double y = cornerX[i] * si + cornerY[i] * co;
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    p.top = p.centreY + static_cast<std::int64_t>(std::floor(minY)) - 1;
    p.bottom = p.centreY + static_cast<std::int64_t>(std::ceil(maxY)) + 1;
}

// Checks every piece in row-major order, draws its angle and prints its
// line, as the pasting of each piece did when the canvas was drawn whole.
int placePieces(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
                std::int64_t margin, std::vector<Placement>* placements) {
    placements->resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const bool outputTopDown = grid.tmpl.biHeight < 0;
    NameBuffer name;
    std::size_t k = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c, ++k) {
            pieceName(name, prefix, r, c);
            PieceRows piece;
            if (!openPiece(name, &piece)) return cannotRead(name);
            if (piece.bitCount != grid.depth) return fail(kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
            Placement& p = (*placements)[k];
            p.row = r;
            p.column = c;
            p.width = piece.layout.width;
            p.rows = piece.layout.rows;
            p.stride = piece.layout.stride;
            p.reversed = piece.topDown != outputTopDown;
            p.angle = randomTilt(maxTilt);
            p.centreX = margin + grid.colX[c] + p.width / 2;
            p.centreY = margin + grid.rowY[r] + p.rows / 2;
            turnedRows(p);
            std::printf("  Placed: %s at (%" PRId64 ",%" PRId64 ") rotated %.1f deg\n", name, grid.colX[c],
                        grid.rowY[r], p.angle);
        }
    return kResultDone;
}

// Blocks of pieces no band needs any more, kept for the pieces still to
// come: most pieces are of one size, and a block used again costs no new
// pages.
struct SpareBlock {
    HeapBytes pixels;
    std::size_t capacity = 0;
};
using SpareBlocks = std::vector<SpareBlock>;

// Reads a piece's rows for the first band it reaches, into a spare block
// where one is there; it must still be what it was when it was placed.
int loadRows(const char* prefix, Placement& p, SpareBlocks& spare) {
    if (!spare.empty()) {
        p.pixels = std::move(spare.back().pixels);
        p.capacity = spare.back().capacity;
        spare.pop_back();
    }
    NameBuffer name;
    pieceName(name, prefix, p.row, p.column);
    PieceRows piece;
    if (!openPiece(name, &piece) || piece.layout.width != p.width || piece.layout.rows != p.rows ||
        !readAllRows(piece, p.reversed, &p.pixels, &p.capacity))
        return cannotRead(name);
    return kResultDone;
}

// Draws canvas rows [first, first + count) into `band`: white, then every
// piece that reaches them, in placement order. A piece is read when its
// first band comes and let go after its last.
int drawBand(const char* prefix, std::vector<Placement>& placements, SpareBlocks& spare, std::int32_t canvasW,
             std::size_t canvasStride, std::int64_t first, std::int32_t count, std::int32_t bytesPerPixel,
             unsigned char* band) {
    std::memset(band, 255, canvasStride * static_cast<std::size_t>(count));
    const std::int64_t last = first + count - 1;
    for (Placement& p : placements) {
        if (p.bottom < first || p.top > last) continue;
        if (!p.pixels && loadRows(prefix, p, spare) != kResultDone) return kResultFailed;
        // The band is a canvas of its own whose row 0 is canvas row `first`:
        // the same offsets, sampled by the same rule, clipped to it.
        fastRotatePaste(band, canvasW, count, static_cast<std::int32_t>(canvasStride), p.pixels.get(), p.width,
                        p.rows, p.stride, p.centreX, p.centreY - first, p.angle, bytesPerPixel);
        if (p.bottom <= last) {
            spare.push_back({std::move(p.pixels), p.capacity});
            p.capacity = 0;
        }
    }
    return kResultDone;
}

}  // namespace

int joinTilted(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
               std::int64_t margin, std::int32_t canvasW, std::int32_t canvasH, const bmpgrid_wchar_t* outputPath) {
    std::vector<Placement> placements;
    if (placePieces(prefix, columns, rows, grid, maxTilt, margin, &placements) != kResultDone) return kResultFailed;

    const auto canvasStride = static_cast<std::size_t>(stride(canvasW, grid.depth));
    const std::size_t bandRows =
        std::max<std::size_t>(1, std::min<std::size_t>(kBandBytes / canvasStride, std::size_t(canvasH)));
    HeapBytes band(static_cast<unsigned char*>(std::malloc(bandRows * canvasStride)));
    if (!band) return fail(kResultFailed, "Error: out of memory\n");

    JoinOutput output;
    if (openJoinOutput(outputPath, &output) != OutputOpened::ok) return kResultFailed;
    if (!writeHeaders(output.file.stream.get(), grid.tmpl, canvasW, canvasH)) {
        abandonJoinOutput(&output);
        return cannotWriteOutput(output);
    }
    const std::int32_t bytesPerPixel = grid.depth / 8;
    SpareBlocks spare;
    for (std::int64_t first = 0; first < canvasH; first += static_cast<std::int64_t>(bandRows)) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(bandRows), canvasH - first));
        if (drawBand(prefix, placements, spare, canvasW, canvasStride, first, count, bytesPerPixel, band.get()) !=
            kResultDone) {
            abandonJoinOutput(&output);
            return kResultFailed;
        }
        const std::size_t bytes = canvasStride * static_cast<std::size_t>(count);
        if (std::fwrite(band.get(), 1, bytes, output.file.stream.get()) != bytes) {
            abandonJoinOutput(&output);
            return cannotWriteOutput(output);
        }
    }
    return finishJoinOutput(&output);
}

}  // namespace mosarel
