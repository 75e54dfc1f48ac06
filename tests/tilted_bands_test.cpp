// The tilted join's two passes, driven directly: bands of every height down
// to one row against the per-pixel rule on the whole canvas, at angles
// where a band's rows sample a long stretch of a piece, and pieces changed
// between the passes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grid_measure.h"
#include "load_piece.h"
#include "report.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tilt.h"
#include "tilted_bands.h"

namespace {

using namespace fixture;

std::string piecePath(const ScratchDir& dir, int r, int c) {
    return dir / ("piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp");
}

bool appendBand(void* context, const unsigned char* bytes, std::size_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

struct Grid {
    int columns = 0, rows = 0;
    int bitCount = 24;
    mosarel::GridMeasures measures;
};

bool measure(const ScratchDir& dir, int columns, int rows, Grid* grid) {
    grid->columns = columns;
    grid->rows = rows;
    const std::string prefix = dir.path + "/";
    if (mosarel::measureGrid(prefix.c_str(), columns, rows, &grid->measures) != bmpgrid::kResultDone) return false;
    grid->bitCount = grid->measures.depth;
    return true;
}

struct Canvas {
    std::int32_t width = 0, height = 0;
    std::int64_t margin = 0;
};

// The grid's canvas grown by `margin` on every side.
Canvas canvasOf(const Grid& grid, std::int64_t margin) {
    return {static_cast<std::int32_t>(grid.measures.totalW + 2 * margin),
            static_cast<std::int32_t>(grid.measures.totalH + 2 * margin), margin};
}

// Both passes with bands of `bandRows` rows, the pieces turned by `angles`
// (row-major, one each) instead of drawn ones.
mosarel::BandsDrawn drawn(const ScratchDir& dir, const Grid& grid, const Canvas& canvas,
                          const std::vector<double>& angles, int bandRows, Bytes* out, Printed* printed) {
    const std::string prefix = dir.path + "/";
    std::vector<mosarel::TiltedPiece> pieces;
    mosarel::BandsDrawn result = mosarel::BandsDrawn::failed;
    *printed = capture([&] {
        if (mosarel::placePieces(prefix.c_str(), grid.columns, grid.rows, grid.measures, 1, canvas.margin, &pieces) !=
            bmpgrid::kResultDone)
            return;
        for (std::size_t k = 0; k < pieces.size(); ++k) mosarel::turnPiece(pieces[k], angles[k % angles.size()]);
        mosarel::BandCanvas band;
        band.width = canvas.width;
        band.height = canvas.height;
        band.stride = std::size_t(strideOf(canvas.width, grid.bitCount));
        band.bytesPerPixel = grid.bitCount / 8;
        band.bandRows = std::min(bandRows, canvas.height);
        std::vector<unsigned char> rows(std::size_t(band.bandRows) * band.stride);
        result = mosarel::drawBands(prefix.c_str(), pieces, band, rows.data(), appendBand, out);
    });
    return result;
}

// A piece's rows in the output's row order.
Bytes rowsAsPlaced(const Decoded& piece, bool outputTopDown) {
    const auto stride = std::size_t(piece.stride);
    const auto at = piece.file.begin() + std::ptrdiff_t(le32(piece.file, 10));
    Bytes rows(at, at + std::ptrdiff_t(stride * std::size_t(piece.rows)));
    if (piece.topDown == outputTopDown) return rows;
    Bytes flipped(rows.size());
    for (std::size_t y = 0; y < std::size_t(piece.rows); ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t(y * stride), stride,
                    flipped.begin() + std::ptrdiff_t((std::size_t(piece.rows) - 1 - y) * stride));
    return flipped;
}

// The whole canvas as the per-pixel rule draws it from the piece files.
Bytes ruleCanvas(const ScratchDir& dir, const Grid& grid, const Canvas& canvas, const std::vector<double>& angles) {
    const int stride = strideOf(canvas.width, grid.bitCount);
    Bytes pixels(std::size_t(stride) * std::size_t(canvas.height), 255);
    const bool outputTopDown = grid.measures.tmpl.biHeight < 0;
    std::size_t k = 0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c, ++k) {
            const Decoded p = decode(readFile(piecePath(dir, r, c)));
            const Bytes upright = rowsAsPlaced(p, outputTopDown);
            mosarel::rotatePaste(pixels.data(), canvas.width, canvas.height, stride, upright.data(), p.width, p.rows,
                                 p.stride, canvas.margin + grid.measures.colX[c] + p.width / 2,
                                 canvas.margin + grid.measures.rowY[r] + p.rows / 2, angles[k % angles.size()],
                                 grid.bitCount / 8);
        }
    return pixels;
}

struct BandCase {
    const char* name;
    int columns, rows;
    Shape piece;              // every piece; odd rows of cells stored the other way round
    std::vector<double> angles;
    std::int64_t margin;      // -1: what the join gives for the largest angle
    std::vector<int> bandRows;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class TiltedBands : public testing::TestWithParam<BandCase> {};

TEST_P(TiltedBands, EveryBandHeightDrawsWhatTheRuleDrawsOnTheWholeCanvas) {
    const BandCase& tc = GetParam();
    ScratchDir dir;
    for (int r = 0; r < tc.rows; ++r)
        for (int c = 0; c < tc.columns; ++c) {
            Shape shape = tc.piece;
            shape.topDown = r % 2 == 1;
            shape.tag = r * tc.columns + c + 1;
            writeFile(piecePath(dir, r, c), makeBmp(shape));
        }
    Grid grid;
    ASSERT_TRUE(measure(dir, tc.columns, tc.rows, &grid));
    double largest = 0;
    for (const double a : tc.angles) largest = std::max(largest, a < 0 ? -a : a);
    const std::int64_t margin =
        tc.margin >= 0 ? tc.margin
                       : mosarel::tiltMargin(largest, grid.measures.colWidth.get(), tc.columns,
                                             grid.measures.rowHeight.get(), tc.rows);
    const Canvas canvas = canvasOf(grid, margin);
    const Bytes expected = ruleCanvas(dir, grid, canvas, tc.angles);
    for (const int bandRows : tc.bandRows) {
        SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows");
        Bytes out;
        Printed printed;
        ASSERT_EQ(drawn(dir, grid, canvas, tc.angles, bandRows, &out, &printed), mosarel::BandsDrawn::ok)
            << printed.err;
        ASSERT_EQ(out.size(), expected.size());
        std::size_t at = 0;
        while (at < out.size() && out[at] == expected[at]) ++at;
        EXPECT_EQ(at, out.size()) << "first difference in canvas row "
                                  << at / std::size_t(strideOf(canvas.width, grid.bitCount));
    }
}

// Each angle with its opposite, so that a window moves down one piece while
// the rows it samples fall along the band one way and along the next the
// other way.
std::vector<double> bothWays(double angle) { return {angle, -angle, -angle, angle}; }

INSTANTIATE_TEST_SUITE_P(
    Angles, TiltedBands,
    testing::Values(
        BandCase{"tenth", 2, 2, {53, 41, 24}, bothWays(0.1), -1, {1, 2, 3, 7, 40, 1000}},
        BandCase{"ten", 2, 2, {53, 41, 24}, bothWays(10), -1, {1, 2, 3, 7, 40, 1000}},
        BandCase{"ten32Bit", 2, 2, {37, 29, 32}, bothWays(10), -1, {1, 4, 13}},
        BandCase{"almostHalfRight", 2, 2, {53, 41, 24}, bothWays(44.9), -1, {1, 2, 5, 31}},
        BandCase{"halfRight", 2, 2, {53, 41, 24}, bothWays(45), -1, {1, 2, 5, 31}},
        BandCase{"almostRight", 2, 2, {53, 41, 24}, bothWays(89.9), -1, {1, 3, 17}},
        BandCase{"right", 2, 2, {53, 41, 24}, bothWays(90), -1, {1, 3, 17}},
        BandCase{"pastRight", 2, 2, {30, 22, 24}, bothWays(135), -1, {1, 3, 17}},
        BandCase{"oneRow", 3, 1, {61, 1, 24}, {10, -44.9, 89.9}, -1, {1, 2, 9}},
        BandCase{"oneColumn", 1, 3, {1, 47, 24}, {0.1, 45, -90}, -1, {1, 2, 9}},
        // Rows of 264000 bytes, more than one block of reads, at an angle
        // whose every band samples a few rows at each end of a long stretch,
        // on a canvas that cuts off what the margin would hold.
        BandCase{"rowsLongerThanABlock", 1, 1, {88000, 3, 24}, {0.05}, 4, {1, 6, 50}}),
    [](const testing::TestParamInfo<BandCase>& p) { return p.param.name; });

static_assert(88000u * 3u > mosarel::kRowBlockBytes, "the long rows are longer than a block of reads");

// What happens to a piece between the first pass and the second.
enum class Change { shortened, rewrittenLarger, sameSizeOtherShape };

struct ChangeCase {
    const char* name;
    int piece;  // row-major index in a 12 x 11 grid
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedBetweenPasses : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedBetweenPasses, CannotBeRead) {
    const ChangeCase& tc = GetParam();
#ifdef _WIN32
    if (tc.piece < mosarel::kMaxOpenTiltedPieces)
        GTEST_SKIP() << "a file kept open is not rewritten in place here";
#endif
    constexpr int kColumns = 12, kRows = 11;
    static_assert(kColumns * kRows > mosarel::kMaxOpenTiltedPieces, "some pieces are opened again");
    ScratchDir dir;
    // 2 x 3 pieces of 8-byte rows, 24 bytes of pixels: the same size as
    // 1 x 6 pieces of 4-byte rows, whose first 3 rows can be read where
    // those of the first pass were.
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) writeFile(piecePath(dir, r, c), makeBmp({2, 3, 24, false, 40, 0, r + c}));
    Grid grid;
    ASSERT_TRUE(measure(dir, kColumns, kRows, &grid));
    const Canvas canvas = canvasOf(grid, 3);
    const std::string prefix = dir.path + "/";
    std::vector<mosarel::TiltedPiece> pieces;
    const Printed placed = capture([&] {
        EXPECT_EQ(mosarel::placePieces(prefix.c_str(), kColumns, kRows, grid.measures, 10, canvas.margin, &pieces),
                  bmpgrid::kResultDone);
    });
    ASSERT_EQ(placed.err, "");

    const std::string name = piecePath(dir, tc.piece / kColumns, tc.piece % kColumns);
    const Bytes before = readFile(name);
    switch (tc.change) {
        case Change::shortened: writeFile(name, Bytes(before.begin(), before.end() - 1)); break;
        case Change::rewrittenLarger: writeFile(name, makeBmp({4, 4, 24})); break;
        case Change::sameSizeOtherShape: {
            const Bytes other = makeBmp({1, 6, 24});
            ASSERT_EQ(other.size(), before.size());
            writeFile(name, other);
            break;
        }
    }
    mosarel::BandCanvas band;
    band.width = canvas.width;
    band.height = canvas.height;
    band.stride = std::size_t(strideOf(canvas.width, 24));
    band.bytesPerPixel = 3;
    band.bandRows = 2;
    Bytes out;
    std::vector<unsigned char> rows(std::size_t(band.bandRows) * band.stride);
    mosarel::BandsDrawn result = mosarel::BandsDrawn::ok;
    const Printed drawnBands =
        capture([&] { result = mosarel::drawBands(prefix.c_str(), pieces, band, rows.data(), appendBand, &out); });
    EXPECT_EQ(result, mosarel::BandsDrawn::failed);
    EXPECT_EQ(drawnBands.err, "Error: cannot read '" + name + "'\n");
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ChangedBetweenPasses,
    testing::Values(ChangeCase{"keptOpenShortened", 5, Change::shortened},
                    ChangeCase{"keptOpenRewrittenLarger", 20, Change::rewrittenLarger},
                    ChangeCase{"openedAgainShortened", 130, Change::shortened},
                    ChangeCase{"openedAgainRewrittenLarger", 129, Change::rewrittenLarger},
                    ChangeCase{"openedAgainSameSizeOtherShape", 131, Change::sameSizeOtherShape}),
    [](const testing::TestParamInfo<ChangeCase>& p) { return p.param.name; });

}  // namespace
