// The joining library through its exported function: round trips with the
// slicer, the measuring rules on hand-made pieces, and every refusal.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "tessivo.h"

namespace {

using namespace fixture;

// Carries one BMPJoin call's return value together with what it printed. In these tests 999 stands
// for success and 1 for a refusal, so a result still at 0 means the call never set it.
struct Joined {
    int result;
    Printed printed;
};

// Note the order: columns come before rows, as in BMPJoin itself, while piece() below takes the
// row first. A tilt of 0 asks for the straight join.
Joined join(const std::string& prefix, int columns, int rows, const std::string& output, int tilt = 0) {
    Joined j{};
    // The strings made by wide() are temporaries inside the lambda's call expression. They live
    // until BMPJoin returns, so the raw pointers stay valid for the whole call.
    j.printed = capture(
        [&] { j.result = BMPJoin(wide(prefix).c_str(), columns, rows, wide(output).c_str(), tilt); });
    return j;
}

// Builds the name that the slicer writes and the join reads, row before column: the second piece
// of the top grid row is piece_0_1.bmp.
std::string piece(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

// One source picture and the grid it is cut into; columns and rows count pieces, not pixels. The
// name also becomes the suffix of the generated test.
struct RoundTrip {
    const char* name;
    Shape shape;
    int columns;
    int rows;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages; without it, it would fall back to dumping the struct's raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class JoinRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Slicing and then joining straight gives the source back: the same pixel
// bytes, row padding 255, the same info header but for biSizeImage.
TEST_P(JoinRoundTrip, GivesTheSourceBack) {
    const RoundTrip& tc = GetParam();
    ScratchDir dir;
    const Bytes source = makeBmp(tc.shape);
    writeFile(dir / "src.bmp", source);
    makeDir(dir / "pieces");
    int sliced = 0;
    // The slicer gets the folder without a closing slash. The join below gets it with one, because
    // its first argument is a prefix set directly before "piece_".
    capture([&] { sliced = Parvex(wide(dir / "src.bmp").c_str(), tc.columns, tc.rows, wide(dir / "pieces").c_str()); });
    ASSERT_EQ(sliced, 999);

    const Joined j = join(dir / "pieces/", tc.columns, tc.rows, dir / "out.bmp");
    ASSERT_EQ(j.result, 999) << j.printed.err;
    EXPECT_EQ(j.printed.err, "");
    const std::string firstLine = "Reconstructing " + std::to_string(tc.shape.width) + "x" +
                                  std::to_string(tc.shape.height) + " image from " + std::to_string(tc.columns) +
                                  "x" + std::to_string(tc.rows) + " grid...\n";
    // Only the start is compared, since a line for each placed piece follows. JoinProgress checks
    // those lines in full.
    EXPECT_EQ(j.printed.out.substr(0, firstLine.size()), firstLine);

    const Bytes out = readFile(dir / "out.bmp");
    const Decoded d = decode(out);
    const int bpp = tc.shape.bitCount / 8;
    // This has to stop the test on a mismatch: the loop below indexes both buffers with the same
    // offset.
    ASSERT_EQ(out.size(), source.size());
    // The pixels start right after the 14-byte file header and the 40-byte info header, 54 bytes
    // in all.
    EXPECT_EQ(le32(out, 10), 54u);
    EXPECT_EQ(le32(out, 2), out.size());
    // Bytes 34 to 37 hold biSizeImage and are left out, as the join fills in its own value,
    // checked below. Subtracting 14 in the message gives the offset within the info header.
    for (std::size_t at = 14; at < 54; ++at) {
        if (at < 34 || at >= 38) {
            EXPECT_EQ(out[at], source[at]) << "info header byte " << at - 14;
        }
    }
    // The stored size includes row padding: 10 pixels of 24 bits are 30 bytes, padded to 32, so 7
    // rows give 224.
    EXPECT_EQ(le32(out, 34), std::uint32_t(d.stride * d.rows));
    // Here y counts rows as stored in the file, not as shown, so the same comparison serves
    // bottom-up and top-down pictures.
    for (int y = 0; y < d.rows; ++y) {
        for (int x = 0; x < d.width; ++x)
            for (int ch = 0; ch < bpp; ++ch) ASSERT_EQ(d.at(x, y, ch), pixelByte(x, y, ch)) << x << "," << y;
        for (int i = 0; i < d.stride - d.width * bpp; ++i) ASSERT_EQ(d.paddingByte(y, i), 255);
    }
}

// At 24 bits the widths 8, 9, 10 and 11 need 0, 1, 2 and 3 padding bytes, so each possible row
// padding occurs. The other cases add 32 bits, a grid of one piece, and pieces of a single pixel.
INSTANTIATE_TEST_SUITE_P(
    Shapes, JoinRoundTrip,
    testing::Values(RoundTrip{"w8BottomUp24", {8, 5, 24, false}, 3, 2}, RoundTrip{"w9TopDown24", {9, 7, 24, true}, 2, 3},
                    RoundTrip{"w10BottomUp24", {10, 7, 24, false}, 4, 4},
                    RoundTrip{"w11TopDown24", {11, 3, 24, true}, 5, 1},
                    RoundTrip{"w13BottomUp32", {13, 6, 32, false}, 4, 3},
                    RoundTrip{"w6TopDown32", {6, 9, 32, true}, 1, 4}, RoundTrip{"single24", {5, 5, 24, false}, 1, 1},
                    RoundTrip{"onePixelPieces", {4, 3, 24, false}, 4, 3}),
    [](const testing::TestParamInfo<RoundTrip>& p) { return p.param.name; });

// 10 pixels over 3 columns split into 4, 3 and 3, and 7 rows over 2 into 4 and 3, so the wider and
// taller pieces come first. That gives the x origins 0, 4, 7 and the y origins 0, 4, with pieces
// placed row by row.
TEST(JoinProgress, LinesNameEveryPieceAtItsOrigin) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({10, 7, 24, false}));
    capture([&] { Parvex(wide(dir / "src.bmp").c_str(), 3, 2, wide(dir.path).c_str()); });
    const Joined j = join(dir.path + "/", 3, 2, dir / "out.bmp");
    ASSERT_EQ(j.result, 999);
    const std::string p = dir.path + "/piece_";
    EXPECT_EQ(j.printed.out, "Reconstructing 10x7 image from 3x2 grid...\n"
                             "  Placed: " + p + "0_0.bmp at (0, 0)\n  Placed: " + p + "0_1.bmp at (4, 0)\n"
                             "  Placed: " + p + "0_2.bmp at (7, 0)\n  Placed: " + p + "1_0.bmp at (0, 4)\n"
                             "  Placed: " + p + "1_1.bmp at (4, 4)\n  Placed: " + p + "1_2.bmp at (7, 4)\n");
}

// Hand-made grids for the measuring rules. Each piece has its own content
// (tag), so a test can tell which piece a canvas pixel came from.
struct HandGrid {
    ScratchDir dir;
    void put(int r, int c, Shape s) {
        // Row 1, column 0 gets tag 11. Tags stay distinct while columns are below 10. The shape is
        // a copy, so a tag set by the caller is replaced without changing the caller's own shape.
        s.tag = r * 10 + c + 1;
        writeFile(piece(dir.path, r, c), makeBmp(s));
    }
    std::string prefix() const { return dir.path + "/"; }
    std::string out() const { return dir / "out.bmp"; }
};

// A white pixel of the canvas: every byte of it 255.
bool isWhite(const Decoded& d, int x, int y) {
    // At 32 bits the fourth byte must be 255 too, not just the three colours.
    for (int ch = 0; ch < d.bitCount / 8; ++ch)
        if (d.at(x, y, ch) != 255) return false;
    return true;
}

TEST(JoinMeasure, SmallerPiecesLeaveTheirCellWhite) {
    // Row 0 sets the widths 4 and 3, column 0 the heights 3 and 2; the
    // height of row 0 and the width of column 0 come from piece_0_0 alone.
    // Every byte of the canvas is checked, so a byte left unwritten shows
    // as well as a misplaced piece.
    struct Cell {
        int row, column, width, height, originX, originY;
    };
    const Cell cells[] = {{0, 0, 4, 3, 0, 0},
                          {0, 1, 3, 2, 4, 0},   // fewer rows than piece_0_0
                          {1, 0, 2, 2, 0, 3},   // narrower than piece_0_0
                          {1, 1, 2, 1, 4, 3}};  // smaller both ways
    for (const int bitCount : {24, 32}) {
        SCOPED_TRACE(bitCount);
        // A fresh grid for each depth keeps 24-bit and 32-bit pieces from meeting in one
        // directory, which the join would refuse as a depth mismatch.
        HandGrid g;
        for (const Cell& cell : cells) g.put(cell.row, cell.column, {cell.width, cell.height, bitCount});
        const Joined j = join(g.prefix(), 2, 2, g.out());
        ASSERT_EQ(j.result, 999) << j.printed.err;
        // The first line is exactly 42 characters long, its newline included; changing the sizes
        // or the wording means changing this count.
        EXPECT_EQ(j.printed.out.substr(0, 42), "Reconstructing 7x5 image from 2x2 grid...\n");
        const Decoded d = decode(readFile(g.out()));
        ASSERT_EQ(d.width, 7);
        ASSERT_EQ(d.rows, 5);
        for (int y = 0; y < d.rows; ++y) {
            for (int x = 0; x < d.width; ++x) {
                // The index relies on cells[] being ordered row by row. Pixel (5, 4) gives 2 + 1 =
                // 3, the cell at (4, 3), and so px = 1, py = 1. That piece is only one row high,
                // so white is expected there.
                const Cell& cell = cells[(y < 3 ? 0 : 2) + (x < 4 ? 0 : 1)];
                const int px = x - cell.originX, py = y - cell.originY;
                // No lower bound is needed: the index above picks the cell that contains the
                // pixel, so px and py cannot be negative.
                const bool inPiece = px < cell.width && py < cell.height;
                for (int ch = 0; ch < bitCount / 8; ++ch) {
                    const int want = inPiece ? pixelByte(px, py, ch, cell.row * 10 + cell.column + 1) : 255;
                    ASSERT_EQ(d.at(x, y, ch), want) << "pixel " << x << "," << y << " channel " << ch;
                }
            }
            // At 24 bits, 7 pixels take 21 bytes and the row is padded to 24, leaving three bytes
            // to check; at 32 bits there are none.
            for (int i = 0; i < d.stride - d.width * bitCount / 8; ++i) ASSERT_EQ(d.paddingByte(y, i), 255);
        }
    }
}

TEST(JoinMeasure, PieceZeroZeroSetsTheRowOrderAndEachPieceIsPlacedUpright) {
    // piece_0_0 top-down makes the output top-down; piece_0_1 is bottom-up
    // (as another program saves it) and is placed the way it shows: its
    // last stored row on top.
    HandGrid g;
    g.put(0, 0, {2, 2, 32, true});
    g.put(0, 1, {2, 2, 32, false});
    const Joined j = join(g.prefix(), 2, 1, g.out());
    ASSERT_EQ(j.result, 999) << j.printed.err;
    const Decoded d = decode(readFile(g.out()));
    EXPECT_TRUE(d.topDown);
    // Output column 2 is the first column of piece_0_1, whose tag is 2. The output's top row must
    // show that piece's stored row 1, its last. Channel 3 shows that the fourth byte is carried
    // over as well.
    EXPECT_EQ(d.at(2, 0, 3), pixelByte(0, 1, 3, 2));
    EXPECT_EQ(d.at(3, 1, 0), pixelByte(1, 0, 0, 2));
}

// No separator is added between prefix and name: "tiles" leads to "tilespiece_0_0.bmp". A caller
// who means a directory has to end it with a slash.
TEST(JoinMeasure, PrefixIsGluedToTheName) {
    ScratchDir dir;
    writeFile(dir / "tilespiece_0_0.bmp", makeBmp({3, 2, 24}));
    const Joined j = join(dir / "tiles", 1, 1, dir / "out.bmp");
    EXPECT_EQ(j.result, 999) << j.printed.err;
    EXPECT_NE(j.printed.out.find("  Placed: " + (dir / "tilespiece_0_0.bmp") + " at (0, 0)\n"), std::string::npos);
}

// Each refusal: how the grid is spoilt, the line, and that no output file
// appears and an existing one is left exactly as it was.
struct JoinFault {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything; all they
    // need reaches them through the grid.
    void (*build)(HandGrid&);
    int columns;
    int rows;
    int tilt;
    const char* err;  // with %s for the grid's directory prefix
    // Tells at which stage the refusal comes: false when it happens before the "Reconstructing"
    // line, while arguments are checked or row 0 and column 0 are measured, true when it comes
    // after.
    bool printsReconstruction;
};

void PrintTo(const JoinFault& c, std::ostream* os) { *os << c.name; }

class JoinFaults : public testing::TestWithParam<JoinFault> {};

TEST_P(JoinFaults, RefusedAndOutputUntouched) {
    const JoinFault& tc = GetParam();
    HandGrid g;
    tc.build(g);
    // Three bytes that could not be a picture: if the join so much as opened the output for
    // writing and emptied it, the comparison at the end would fail.
    const Bytes before = {'o', 'l', 'd'};
    writeFile(g.out(), before);
    const Joined j = join(g.prefix(), tc.columns, tc.rows, g.out(), tc.tilt);
    EXPECT_EQ(j.result, 1);
    std::string expected = tc.err;
    // The placeholder is replaced by hand, not by printf, and only its first occurrence. Messages
    // without one, such as those about the grid counts, are compared as they stand.
    const std::size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, g.prefix());
    EXPECT_EQ(j.printed.err, expected);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(j.printed.out.rfind("Reconstructing", 0) == 0, tc.printsReconstruction) << j.printed.out;
    EXPECT_EQ(readFile(g.out()), before);
}

// A 4 x 3 piece_0_0 with one header field changed: 16 bits wide at the bit
// count (offset 28), 32 bits elsewhere.
void spoiltFirstPiece(HandGrid& g, std::size_t at, std::uint32_t value) {
    Bytes b = makeBmp({4, 3, 24});
    // The bit count is a 16-bit field; a 32-bit write here would also overwrite the first half of
    // the compression field behind it. The file keeps the length of a 4 x 3 picture whatever the
    // header then claims.
    if (at == 28) {
        put16(b, at, std::uint16_t(value));
    } else {
        put32(b, at, value);
    }
    writeFile(piece(g.dir.path, 0, 0), b);
}

// A valid grid of four 3 x 3 pieces, from which many cases start by replacing or removing one
// piece.
void twoByTwo(HandGrid& g) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) g.put(r, c, {3, 3, 24});
}

// Measuring takes widths from row 0 and heights from column 0. A piece_0_1 that is too tall
// therefore passes the measuring and is refused only when placed, after the "Reconstructing" line,
// whereas its wrong depth is caught before that line.
INSTANTIATE_TEST_SUITE_P(
    Pieces, JoinFaults,
    testing::Values(
        JoinFault{"missingFirstPiece", [](HandGrid&) {}, 1, 1, 0, "Error: cannot read '%spiece_0_0.bmp'\n", false},
        JoinFault{"missingInnerPiece",
                  [](HandGrid& g) { twoByTwo(g); std::remove(piece(g.dir.path, 1, 1).c_str()); }, 2, 2, 0,
                  "Error: cannot read '%spiece_1_1.bmp'\n", true},
        JoinFault{"shortPixelsInRowZero",
                  [](HandGrid& g) {
                      twoByTwo(g);
                      Bytes b = readFile(piece(g.dir.path, 0, 1));
                      // A 3-pixel row is 9 bytes plus 3 of padding, so the byte cut off is padding
                      // of the last stored row. Even then the piece counts as unreadable.
                      b.pop_back();
                      writeFile(piece(g.dir.path, 0, 1), b);
                  },
                  2, 2, 0, "Error: cannot read '%spiece_0_1.bmp'\n", false},
        JoinFault{"depthMismatchInRowZero", [](HandGrid& g) { twoByTwo(g); g.put(0, 1, {3, 3, 32}); }, 2, 2, 0,
                  "Error: bit depth mismatch in '%spiece_0_1.bmp'\n", false},
        // Measuring column 0 checks the depth too, before the canvas is made.
        JoinFault{"depthMismatchInColumnZero", [](HandGrid& g) { twoByTwo(g); g.put(1, 0, {3, 3, 32}); }, 2, 2, 0,
                  "Error: bit depth mismatch in '%spiece_1_0.bmp'\n", false},
        JoinFault{"depthMismatchInner", [](HandGrid& g) { twoByTwo(g); g.put(1, 1, {3, 3, 32}); }, 2, 2, 0,
                  "Error: bit depth mismatch in '%spiece_1_1.bmp'\n", true},
        JoinFault{"paletteDepth", [](HandGrid& g) { spoiltFirstPiece(g, 28, 8); }, 1, 1, 0, "Error: unsupported bit depth in '%spiece_0_0.bmp'\n", false},
        JoinFault{"widthZero", [](HandGrid& g) { spoiltFirstPiece(g, 18, 0); }, 1, 1, 0, "Error: cannot read '%spiece_0_0.bmp'\n", false},
        JoinFault{"pieceWiderThanItsCell", [](HandGrid& g) { twoByTwo(g); g.put(1, 1, {4, 3, 24}); }, 2, 2, 0,
                  "Error: '%spiece_1_1.bmp' is larger than its cell of 3x3\n", true},
        JoinFault{"pieceTallerThanItsCell", [](HandGrid& g) { twoByTwo(g); g.put(0, 1, {3, 4, 24}); }, 2, 2, 0,
                  "Error: '%spiece_0_1.bmp' is larger than its cell of 3x3\n", true},
        // A negative maximum tilt shrinks the canvas: 100 x 100 at -40
        // degrees gives a margin of -62 and a canvas of -24 x -24.
        JoinFault{"canvasShrunkToNothing", [](HandGrid& g) { g.put(0, 0, {100, 100, 24}); }, 1, 1, -40,
                  "Error: canvas of -24x-24 pixels has nothing to show\n", true},
        // A piece without rows holds no pixels: refused in either pass.
        JoinFault{"noRowsFirstPiece", [](HandGrid& g) { spoiltFirstPiece(g, 22, 0); }, 1, 1, 0, "Error: cannot read '%spiece_0_0.bmp'\n", false},
        JoinFault{"noRowsInnerPiece", [](HandGrid& g) { twoByTwo(g); g.put(1, 1, {3, 0, 24}); }, 2, 2, 0,
                  "Error: cannot read '%spiece_1_1.bmp'\n", true},
        JoinFault{"noRowsInnerPieceTilted", [](HandGrid& g) { twoByTwo(g); g.put(1, 1, {3, 0, 24}); }, 2, 2, 5,
                  "Error: cannot read '%spiece_1_1.bmp'\n", true},
        JoinFault{"countsZero", twoByTwo, 0, 2, 0, "Error: grid 0x2 needs at least one column and one row\n", false},
        JoinFault{"countsNegative", twoByTwo, 2, -3, 5, "Error: grid 2x-3 needs at least one column and one row\n",
                  false}),
    [](const testing::TestParamInfo<JoinFault>& p) { return p.param.name; });

TEST(JoinArguments, NullAndUnconvertiblePathsAreRefusedBeforeReading) {
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({3, 3, 24}));
    // The cases below hold bare pointers into these strings, so the strings need names and must
    // outlive the loop.
    const WideString out = wide(dir / "out.bmp");
    const WideString prefix = wide(dir.path + "/");
    // 0xDBFF is a high surrogate, which UTF-16 allows only before a low one. Here the string ends
    // after it, so it cannot be converted.
    const WideString unpaired = prefix + bmpgrid_wchar_t(0xDBFF);
    struct Case {
        const bmpgrid_wchar_t* dir;
        const bmpgrid_wchar_t* output;
        const char* err;
    };
    InDirectory here(dir.path);  // a fallback to "" would find piece_0_0.bmp here
    for (const Case& tc : {Case{nullptr, out.c_str(), "Error: piece directory and output path must not be null\n"},
                           Case{prefix.c_str(), nullptr, "Error: piece directory and output path must not be null\n"},
                           Case{unpaired.c_str(), out.c_str(), "Error: piece directory is not a valid path\n"}}) {
        // 0 is neither success nor refusal, so the check for 1 passes only if the call returned
        // it.
        int result = 0;
        const Printed p = capture([&] { result = BMPJoin(tc.dir, 1, 1, tc.output, 0); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(p.err, tc.err);
        EXPECT_EQ(p.out, "");
    }
    EXPECT_FALSE(fileExists(dir / "out.bmp"));
}

// 512 bytes is the shortest prefix over the limit of 511, so this pins the boundary itself.
TEST(JoinArguments, OverlongPrefixIsRefused) {
    const Joined j = join(std::string(512, 'p'), 1, 1, "/nonexistent/out.bmp");
    EXPECT_EQ(j.result, 1);
    EXPECT_EQ(j.printed.err, "Error: piece directory is longer than 511 bytes\n");
}

TEST(JoinOutput, UncreatableOutputFailsSilently) {
    HandGrid g;
    g.put(0, 0, {3, 3, 24});
    // The directory "missing" is never made, so the output cannot be created. The caller learns
    // this from the result alone, as nothing goes to the error stream.
    const Joined j = join(g.prefix(), 1, 1, g.dir / "missing/out.bmp");
    EXPECT_EQ(j.result, 1);
    EXPECT_EQ(j.printed.err, "");
}

TEST(JoinOutput, FullMediumIsReported) {
    const std::string full = fullDevice();
    if (full.empty()) GTEST_SKIP() << "this system has no device that is always full";
    HandGrid g;
    // The picture takes 2814 bytes: 54 of headers and 30 rows of 92. Unlike the failed creation
    // above, a failed write must name the output.
    g.put(0, 0, {30, 30, 24});
    const Joined j = join(g.prefix(), 1, 1, full);
    EXPECT_EQ(j.result, 1);
    EXPECT_EQ(j.printed.err, "Error: cannot write '" + full + "'\n");
}

TEST(JoinTilted, SingleTiltedPieceSitsOnAGrownCanvas) {
    // A 100 x 100 piece at up to 10 degrees: margin 20 on every side.
    HandGrid g;
    g.put(0, 0, {100, 100, 32});
    // The angle is drawn from rand(), so a fixed seed makes the run repeatable.
    srand(3);
    const Joined j = join(g.prefix(), 1, 1, g.out(), 10);
    ASSERT_EQ(j.result, 999) << j.printed.err;
    const Decoded d = decode(readFile(g.out()));
    EXPECT_EQ(d.width, 140);
    EXPECT_EQ(d.rows, 140);
    // A square of 100 turned by 10 degrees spans about 100 x (0.985 + 0.174) = 116 pixels, so it
    // cannot reach the corners of a 140-pixel canvas, while the centre is covered at any angle.
    EXPECT_TRUE(isWhite(d, 0, 0));
    EXPECT_TRUE(isWhite(d, 139, 139));
    EXPECT_FALSE(isWhite(d, 70, 70));
    // The tilted line writes "(0,0)" without the space of the straight one, and gives the origin
    // without the margin of 20. The comparison stops before the angle, whose value is not fixed
    // here.
    EXPECT_EQ(j.printed.out.rfind("Reconstructing 100x100 image from 1x1 grid...\n  Placed: " + g.prefix() +
                                      "piece_0_0.bmp at (0,0) rotated ",
                                  0),
              0u)
        << j.printed.out;
}

TEST(JoinTilted, SeededRunsRepeatExactly) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({40, 30, 24, false}));
    capture([&] { Parvex(wide(dir / "src.bmp").c_str(), 4, 3, wide(dir.path).c_str()); });
    auto run = [&](unsigned seed, const std::string& name) {
        // Seeding comes directly before the join, so numbers drawn earlier cannot shift the
        // angles.
        srand(seed);
        const Joined j = join(dir.path + "/", 4, 3, dir / name, 25);
        // An ASSERT would not compile here, because it returns without a value and this lambda
        // returns a pair.
        EXPECT_EQ(j.result, 999) << j.printed.err;
        return std::make_pair(readFile(dir / name), j.printed.out);
    };
    const auto first = run(11, "a.bmp");
    const auto again = run(11, "b.bmp");
    const auto other = run(12, "c.bmp");
    // Compares both the file bytes and the printed text. The text can match although the output
    // names differ, since the join does not print the output path on success.
    EXPECT_EQ(first, again);
    EXPECT_NE(first.first, other.first);
    EXPECT_NE(first.second, other.second);
    // Twelve pieces, twelve tilted lines, one angle each within 25 degrees.
    std::size_t lines = 0;
    for (std::size_t at = first.second.find("rotated "); at != std::string::npos;
         at = first.second.find("rotated ", at + 1)) {
        ++lines;
        // The 8 skips "rotated ", and strtod stops at the first character that is not part of the
        // number.
        const double angle = std::strtod(first.second.c_str() + at + 8, nullptr);
        EXPECT_LE(angle, 25.0);
        EXPECT_GE(angle, -25.0);
    }
    EXPECT_EQ(lines, 12u);
}

}  // namespace
