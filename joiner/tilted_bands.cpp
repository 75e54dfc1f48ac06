#include "tilted_bands.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fast_paste.h"
#include "open_input.h"
#include "piece_name.h"
#include "report.h"
#include "tilt.h"

namespace mosarel {

using namespace bmpgrid;

namespace {

int cannotRead(const char* name) { return fail(kResultFailed, "Error: cannot read '%s'\n", name); }

// The rows a window of this piece needs for a band of `bandRows` rows: a
// band's rows cross the turned piece along a strip that is
// (bandRows + width x |sin|) / |cos| of its rows tall, and the floors add
// one at each end. A block of this many is taken at once, so that the
// window rarely grows; should it need more, it grows.
std::int32_t windowRows(const TiltedPiece& p, std::int32_t bandRows) {
    const double theta = p.angle * DEG_TO_RAD;
    const double co = std::fabs(std::cos(theta)), si = std::fabs(std::sin(theta));
    const double rows = (static_cast<double>(bandRows) + static_cast<double>(p.width) * si) / co + 3;
    return rows >= static_cast<double>(p.rows) || !(co > 0) ? p.rows : static_cast<std::int32_t>(rows);
}

// Opens a piece again for its rows; it must still be what it was.
bool reopen(const char* name, TiltedPiece& p) {
    PieceRows again;
    if (!openPiece(name, &again) || again.bitCount != p.file.bitCount || again.layout.width != p.width ||
        again.layout.rows != p.rows || again.topDown != p.file.topDown || again.pixelsAt != p.file.pixelsAt ||
        again.fileBytes != p.file.fileBytes)
        return false;
    p.file = std::move(again);
    return true;
}

struct Bands {
    const char* prefix;
    std::vector<TiltedPiece>& pieces;
    const BandCanvas& canvas;
    SampleFunction sample;
    PastePlan plan;
    int open = 0;  // pieces open now
    NameBuffer name;
};

void closePiece(Bands& b, TiltedPiece& p) {
    if (!p.file.file) return;
    p.file.file.reset();
    --b.open;
}

// Makes the piece's window hold the rows the plan samples, reading those it
// lacks. Returns 999, or 1 after the line.
int holdPlannedRows(Bands& b, TiltedPiece& p) {
    RowWindow& w = p.window;
    if (w.count > 0 && b.plan.lowRow >= w.first && b.plan.highRow < w.first + w.count) return kResultDone;
    pieceName(b.name, b.prefix, p.row, p.column);
    if (!p.file.file) {
        if (!reopen(b.name, p)) return cannotRead(b.name);
        ++b.open;
    }
    if (!p.checked) {
        // Kept open since the first pass: the same file, but it may have
        // been written over or cut short in place meanwhile.
        std::uint64_t size = 0;
        if (!inputSize(p.file.file.get(), &size) || size != p.file.fileBytes) return cannotRead(b.name);
        p.checked = true;
    }
    // A small piece is read whole, with the one read its stream buffer
    // makes anyway, and closed: it is not opened again for later bands.
    const bool whole = p.file.layout.size <= kWholePieceBytes;
    const std::int32_t low = whole ? 0 : b.plan.lowRow;
    const std::int32_t high = whole ? p.rows - 1 : b.plan.highRow;
    switch (holdRows(p.file, p.reversed, low, high, windowRows(p, b.canvas.bandRows), &w)) {
        case WindowStatus::ok: break;
        case WindowStatus::outOfMemory: return fail(kResultFailed, "Error: out of memory\n");
        default: return cannotRead(b.name);
    }
    if (whole) closePiece(b, p);
    return kResultDone;
}

// Draws canvas rows [first, first + count) into `band`: white, then every
// piece that reaches them, in placement order. A piece gives up its window
// after its last band.
int drawBand(Bands& b, std::int64_t first, std::int32_t count, unsigned char* band) {
    const BandCanvas& c = b.canvas;
    std::memset(band, 255, c.stride * static_cast<std::size_t>(count));
    const std::int64_t last = first + count - 1;
    for (TiltedPiece& p : b.pieces) {
        if (p.bottom < first || p.top > last) continue;
        // The band is a canvas of its own whose row 0 is canvas row `first`:
        // the same offsets, sampled by the same rule, clipped to it.
        planRotatePaste(c.width, count, p.width, p.rows, p.centreX, p.centreY - first, p.angle, &b.plan);
        if (!b.plan.runs.empty()) {
            if (holdPlannedRows(b, p) != kResultDone) return kResultFailed;
            pastePlanned(b.sample, b.plan, band, static_cast<std::int32_t>(c.stride),
                         heldRows(p.window, p.file.layout.stride), c.bytesPerPixel);
        }
        if (p.bottom <= last) {
            // Its block goes back to the C runtime, which hands it to a
            // later piece's window.
            closePiece(b, p);
            p.window = RowWindow{};
        } else if (b.open > kMaxOpenTiltedPieces && p.file.file) {
            closePiece(b, p);
        }
    }
    return kResultDone;
}

}  // namespace

// The box's rows come from the corners as the placement turns them, one
// row wider on each side than the box.
void turnPiece(TiltedPiece& p, double angle) {
    p.angle = angle;
    const double theta = angle * DEG_TO_RAD;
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

int placePieces(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
                std::int64_t margin, std::vector<TiltedPiece>* pieces) {
    pieces->resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const bool outputTopDown = grid.tmpl.biHeight < 0;
    NameBuffer name;
    std::size_t k = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c, ++k) {
            pieceName(name, prefix, r, c);
            TiltedPiece& p = (*pieces)[k];
            if (!openPiece(name, &p.file)) return cannotRead(name);
            if (p.file.bitCount != grid.depth) return fail(kResultFailed, "Error: bit depth mismatch in '%s'\n", name);
            p.row = r;
            p.column = c;
            p.width = p.file.layout.width;
            p.rows = p.file.layout.rows;
            p.reversed = p.file.topDown != outputTopDown;
            p.centreX = margin + grid.colX[c] + p.width / 2;
            p.centreY = margin + grid.rowY[r] + p.rows / 2;
            turnPiece(p, randomTilt(maxTilt));
            // What the second pass needs of the headers is kept; the file
            // itself only for the first pieces.
            if (k >= static_cast<std::size_t>(kMaxOpenTiltedPieces)) p.file.file.reset();
            std::printf("  Placed: %s at (%" PRId64 ",%" PRId64 ") rotated %.1f deg\n", name, grid.colX[c],
                        grid.rowY[r], p.angle);
        }
    return kResultDone;
}

BandsDrawn drawBands(const char* prefix, std::vector<TiltedPiece>& pieces, const BandCanvas& canvas,
                     unsigned char* band, BandSink sink, void* context) {
    const auto bandRows = static_cast<std::size_t>(canvas.bandRows);
    Bands b{prefix, pieces, canvas, bestSampleOffsets(), {}, 0, {}};
    for (const TiltedPiece& p : pieces)
        if (p.file.file) ++b.open;
    for (std::int64_t first = 0; first < canvas.height; first += static_cast<std::int64_t>(bandRows)) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(bandRows), canvas.height - first));
        if (drawBand(b, first, count, band) != kResultDone) return BandsDrawn::failed;
        if (!sink(context, band, canvas.stride * static_cast<std::size_t>(count))) return BandsDrawn::writeFailed;
    }
    return BandsDrawn::ok;
}

}  // namespace mosarel
