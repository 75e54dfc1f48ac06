// The joiner's pasting pass, which reads each piece's rows straight to the
// canvas (or, tilted, into one reused buffer): pieces met only there that
// cannot be read are refused exactly as before, rows are read in blocks of
// any length, and a tilted join equals what the per-pixel rule draws.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"
#include "tilt.h"

namespace {

using namespace fixture;

std::string piecePath(const ScratchDir& dir, int r, int c) {
    return dir / ("piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp");
}

struct Joined {
    int result = 0;
    Printed printed;
};

Joined join(const ScratchDir& dir, int columns, int rows, int tilt, const std::string& output) {
    Joined j;
    j.printed = capture([&] {
        j.result = BMPJoin(wide(dir.path + "/").c_str(), columns, rows, wide(output).c_str(), tilt);
    });
    return j;
}

// A 2 x 2 grid of 3 x 3 pieces whose piece_1_1, met only by the pasting
// pass, is replaced by `inner`.
void gridWithInner(const ScratchDir& dir, const Bytes& inner) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) writeFile(piecePath(dir, r, c), makeBmp({3, 3, 24, false, 40, 0, r * 2 + c}));
    writeFile(piecePath(dir, 1, 1), inner);
}

Bytes shortened(Bytes b) {
    b.pop_back();
    return b;
}

struct InnerFault {
    const char* name;
    Bytes inner;
    const char* err;  // %s: the piece's name
};

void PrintTo(const InnerFault& f, std::ostream* os) { *os << f.name; }

std::vector<InnerFault> innerFaults() {
    Bytes offsetInHeaders = makeBmp({3, 3, 24});
    put32(offsetInHeaders, 10, 20);
    Bytes widthZero = makeBmp({3, 3, 24});
    put32(widthZero, 18, 0);
    Bytes notBmp = makeBmp({3, 3, 24});
    notBmp[0] = 'X';
    Bytes compressed = makeBmp({3, 3, 24});
    const Bytes headersOnly(compressed.begin(), compressed.begin() + 54);
    put32(compressed, 30, 1);
    const char* cannotRead = "Error: cannot read '%s'\n";
    return {
        {"shortByOneByte", shortened(makeBmp({3, 3, 24})), cannotRead},
        // Short wins over what else is wrong with the piece, as when pieces
        // were loaded whole before anything else was looked at.
        {"shortAndLargerThanItsCell", shortened(makeBmp({4, 3, 24})), cannotRead},
        {"shortAndOtherDepth", shortened(makeBmp({3, 3, 32})), cannotRead},
        {"headersOnly", headersOnly, cannotRead},
        {"pixelsInsideTheHeaders", offsetInHeaders, cannotRead},
        {"widthZero", widthZero, cannotRead},
        {"noRows", makeBmp({3, 0, 24}), cannotRead},
        {"notBmp", notBmp, cannotRead},
        {"compressed", compressed, cannotRead},
        {"largerThanItsCell", makeBmp({4, 3, 24}), "Error: '%s' is larger than its cell of 3x3\n"},
        {"otherDepth", makeBmp({3, 3, 32}), "Error: bit depth mismatch in '%s'\n"},
    };
}

class InnerPieceFaults : public testing::TestWithParam<InnerFault> {};

TEST_P(InnerPieceFaults, RefusedAfterTheReconstructionLineWithTheOutputUntouched) {
    const InnerFault& f = GetParam();
    for (int tilt : {0, 10}) {
        // A tilted join refuses nothing for size.
        if (tilt != 0 && std::string(f.name) == "largerThanItsCell") continue;
        SCOPED_TRACE("tilt " + std::to_string(tilt));
        ScratchDir dir;
        gridWithInner(dir, f.inner);
        const Bytes before = {'o', 'l', 'd'};
        writeFile(dir / "out.bmp", before);
        const Joined j = join(dir, 2, 2, tilt, dir / "out.bmp");
        EXPECT_EQ(j.result, 1);
        std::string expected = f.err;
        expected.replace(expected.find("%s"), 2, piecePath(dir, 1, 1));
        EXPECT_EQ(j.printed.err, expected);
        EXPECT_EQ(j.printed.out.rfind("Reconstructing 6x6 image from 2x2 grid...\n", 0), 0u) << j.printed.out;
        EXPECT_EQ(readFile(dir / "out.bmp"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, InnerPieceFaults, testing::ValuesIn(innerFaults()),
                         [](const testing::TestParamInfo<InnerFault>& p) { return p.param.name; });

// Slices and joins straight; the output must hold the source's pixels.
void expectRoundTrip(const Shape& shape, int columns, int rows) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp(shape));
    makeDir(dir / "pieces");
    int sliced = 0;
    capture([&] { sliced = Parvex(wide(dir / "src.bmp").c_str(), columns, rows, wide(dir / "pieces").c_str()); });
    ASSERT_EQ(sliced, 999);
    int joined = 0;
    const Printed printed = capture([&] {
        joined = BMPJoin(wide(dir / "pieces/").c_str(), columns, rows, wide(dir / "out.bmp").c_str(), 0);
    });
    ASSERT_EQ(joined, 999) << printed.err;
    const Decoded d = decode(readFile(dir / "out.bmp"));
    ASSERT_EQ(d.width, shape.width);
    ASSERT_EQ(d.rows, shape.height);
    const int bpp = shape.bitCount / 8;
    for (int y = 0; y < d.rows; ++y) {
        for (int x = 0; x < d.width; ++x)
            for (int ch = 0; ch < bpp; ++ch) ASSERT_EQ(d.at(x, y, ch), pixelByte(x, y, ch)) << x << "," << y;
        for (int i = 0; i < d.stride - d.width * bpp; ++i) ASSERT_EQ(d.paddingByte(y, i), 255) << "row " << y;
    }
}

TEST(PastePassRows, PiecesOfManyBlocksComeBackWhole) {
    // 350 x 250 pieces of 1052-byte rows: 263000 bytes each, more than one
    // block of rows, and the last block part full.
    expectRoundTrip({700, 500, 24, false}, 2, 2);
    expectRoundTrip({701, 333, 32, true}, 2, 1);
}

TEST(PastePassRows, RowsLongerThanABlockComeBackWhole) {
    // One row of a 90001-pixel piece is 270004 bytes, more than a block.
    expectRoundTrip({180002, 3, 24, false}, 2, 1);
    // An output row of 1080000 bytes is more than the output's block of a
    // megabyte: the output goes out a row at a time.
    expectRoundTrip({360000, 2, 24, false}, 2, 1);
}

TEST(PastePassRows, BandsOfSeveralOutputBlocksComeBackWhole) {
    // 349 output rows of 3004 bytes make a block: a band of 601 rows is a
    // block and a part of one.
    expectRoundTrip({1001, 1201, 24, false}, 1, 2);
    // More pieces in a row than stay open: the rest are opened again for
    // each block of rows.
    expectRoundTrip({300, 4, 24, true}, 300, 2);
}

// The same piece file stored the other way round, as another program saves
// it: rows in the opposite order and the height's sign turned.
Bytes storedTheOtherWay(const Bytes& file) {
    const Decoded d = decode(file);
    Bytes out(file.begin(), file.begin() + 54);
    put32(out, 22, std::uint32_t(d.topDown ? d.rows : -d.rows));
    const auto stride = std::size_t(d.stride);
    for (std::size_t y = std::size_t(d.rows); y-- > 0;)
        out.insert(out.end(), file.begin() + std::ptrdiff_t(54 + y * stride),
                   file.begin() + std::ptrdiff_t(54 + (y + 1) * stride));
    return out;
}

TEST(PastePassRowOrder, APieceSavedTheOtherWayRoundIsPlacedUpright) {
    // Pieces of 501 x 400 (601600 bytes, several blocks of rows however
    // they are read), two of the four re-saved the other way round: the
    // join, straight or tilted, is byte for byte the join of the pieces as
    // they were.
    for (bool topDown : {false, true}) {
        for (int tilt : {0, 10}) {
            SCOPED_TRACE(std::string(topDown ? "top-down" : "bottom-up") + ", tilt " + std::to_string(tilt));
            ScratchDir dir;
            writeFile(dir / "src.bmp", makeBmp({1001, 800, 24, topDown}));
            int sliced = 0;
            capture([&] { sliced = Parvex(wide(dir / "src.bmp").c_str(), 2, 2, wide(dir.path).c_str()); });
            ASSERT_EQ(sliced, 999);
            std::srand(31);
            ASSERT_EQ(join(dir, 2, 2, tilt, dir / "before.bmp").result, 999);
            for (const auto& rc : {std::make_pair(0, 1), std::make_pair(1, 0)})
                writeFile(piecePath(dir, rc.first, rc.second),
                          storedTheOtherWay(readFile(piecePath(dir, rc.first, rc.second))));
            std::srand(31);
            const Joined after = join(dir, 2, 2, tilt, dir / "after.bmp");
            ASSERT_EQ(after.result, 999) << after.printed.err;
            EXPECT_TRUE(readFile(dir / "after.bmp") == readFile(dir / "before.bmp"));
        }
    }
}

// A piece's rows in the output's row order: a piece stored the other way
// round from piece_0_0 is turned upright first, so that it is placed as it
// shows.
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

// The canvas the per-pixel rule draws from the same pieces and the same
// seed, for an independent check of the whole tilted join.
Bytes ruleCanvas(const ScratchDir& dir, int columns, int rows, int maxTilt, unsigned seed, int* width, int* height) {
    std::vector<Decoded> pieces;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) pieces.push_back(decode(readFile(piecePath(dir, r, c))));
    std::vector<std::int32_t> widths, heights;
    std::vector<std::int64_t> colX, rowY;
    std::int64_t totalW = 0, totalH = 0;
    for (int c = 0; c < columns; ++c) {
        widths.push_back(pieces[std::size_t(c)].width);
        colX.push_back(totalW);
        totalW += widths.back();
    }
    for (int r = 0; r < rows; ++r) {
        heights.push_back(pieces[std::size_t(r * columns)].rows);
        rowY.push_back(totalH);
        totalH += heights.back();
    }
    const int margin = mosarel::tiltMargin(maxTilt, widths.data(), columns, heights.data(), rows);
    const int bitCount = pieces[0].bitCount;
    *width = int(totalW) + 2 * margin;
    *height = int(totalH) + 2 * margin;
    const int stride = strideOf(*width, bitCount);
    Bytes canvas(std::size_t(stride) * std::size_t(*height), 255);
    std::srand(seed);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Decoded& p = pieces[std::size_t(r * columns + c)];
            const double angle = mosarel::randomTilt(maxTilt);
            const Bytes upright = rowsAsPlaced(p, pieces[0].topDown);
            mosarel::rotatePaste(canvas.data(), *width, *height, stride, upright.data(), p.width,
                                 p.rows, p.stride, margin + colX[std::size_t(c)] + p.width / 2,
                                 margin + rowY[std::size_t(r)] + p.rows / 2, angle, bitCount / 8);
        }
    return canvas;
}

TEST(PastePassTilted, EqualsThePerPixelRule) {
    // Pieces of uneven sizes, later ones larger than earlier ones, so that
    // the reused piece buffer has to grow; both depths.
    for (int bitCount : {24, 32}) {
        for (int maxTilt : {10, 45, -30}) {
            SCOPED_TRACE(std::to_string(bitCount) + "-bit, max tilt " + std::to_string(maxTilt));
            ScratchDir dir;
            const int sizes[2][3][2] = {{{7, 5}, {4, 5}, {9, 3}}, {{7, 11}, {13, 12}, {2, 1}}};
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    writeFile(piecePath(dir, r, c),
                              makeBmp({sizes[r][c][0], sizes[r][c][1], bitCount, r == 1, 40, 0, r * 3 + c + 1}));
            const unsigned seed = 77u + unsigned(maxTilt + bitCount);
            std::srand(seed);
            const Joined j = join(dir, 3, 2, maxTilt, dir / "out.bmp");
            ASSERT_EQ(j.result, 999) << j.printed.err;
            int width = 0, height = 0;
            const Bytes expected = ruleCanvas(dir, 3, 2, maxTilt, seed, &width, &height);
            const Bytes out = readFile(dir / "out.bmp");
            const Decoded d = decode(out);
            ASSERT_EQ(d.width, width);
            ASSERT_EQ(d.rows, height);
            EXPECT_TRUE(Bytes(out.begin() + 54, out.end()) == expected);
        }
    }
}

}  // namespace
