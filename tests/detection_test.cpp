// Faults that once went unnoticed: where a turned piece lands, how the
// random draws are taken and printed, the order and width of header
// checks, and files left open. Each test here was seen to fail with its
// fault put into the libraries.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "image_load.h"
#include "tessivo.h"
#include "tilt.h"

namespace {

using namespace fixture;

// The row comes before the column here, while the library calls below take columns before rows:
// the second piece of the top row is piece_0_1.
std::string piecePath(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

// The prefix is joined to the piece names as it stands, so a folder needs its trailing slash here;
// sliceCall takes its folder without one. The wide strings are temporaries that live until the
// call has returned, long enough for the pointers passed.
int joinCall(const std::string& prefix, int columns, int rows, const std::string& output, int tilt) {
    return BMPJoin(wide(prefix).c_str(), columns, rows, wide(output).c_str(), tilt);
}

int sliceCall(const std::string& source, int columns, int rows, const std::string& outDir) {
    return Parvex(wide(source).c_str(), columns, rows, wide(outDir).c_str());
}

// The high 15 bits of one rand() value, the draw each tilted piece takes.
int highBits(int value) { return int(unsigned(value) / ((unsigned(RAND_MAX) + 1u) / 32768u)); }

// A seed whose first draw is the largest, 32767: a turn of exactly +max.
unsigned seedDrawingTheTop() {
    // There is no upper bound: the loop ends at the first seed that fits. With a RAND_MAX of 2^31
    // - 1 highBits divides by 65536, with one of 32767 it divides by 1, so 32767 is the top value
    // either way. The generator is left one draw past the seed, so a caller must seed again before
    // it repeats the sequence.
    for (unsigned seed = 1;; ++seed) {
        srand(seed);
        if (highBits(rand()) == 32767) return seed;
    }
}

// A 2 x 2 grid whose pieces are all smaller than their cells but for
// piece_0_0, of odd and even sizes, so that any other centre shows.
struct TiltedGrid {
    const char* name;
    int bitCount;
    bool topDown;
};

// Without a PrintTo, googletest shows a parameter of this type as raw bytes in its messages.
void PrintTo(const TiltedGrid& c, std::ostream* os) { *os << c.name; }

class JoinTiltedPlacement : public testing::TestWithParam<TiltedGrid> {};

// The expected canvas is built with rotatePaste from hand-worked centres, and the expected text
// from the same angles; then the joiner runs from the same seed and must give both, byte for byte.
TEST_P(JoinTiltedPlacement, EachPieceTurnsAboutItsOwnCentreByItsOwnDraw) {
    const TiltedGrid& tc = GetParam();
    struct Piece {
        int row, column, width, height;
        int originX, originY;  // the cell origin, without the margin
        int centreX, centreY;  // margin 3 + origin + the piece's own halves
    };
    // Columns 5 and 4 wide, rows 3 and 2 high; at up to 10 degrees the
    // margin is ceil(5 x sin 10) + 2 = 3, so the canvas is 15 x 11.
    const std::vector<Piece> pieces = {{0, 0, 5, 3, 0, 0, 5, 4},
                                       {0, 1, 4, 2, 5, 0, 10, 4},
                                       {1, 0, 3, 2, 0, 3, 4, 7},
                                       {1, 1, 3, 1, 5, 3, 9, 6}};
    ScratchDir dir;
    std::vector<Bytes> files;
    for (const Piece& p : pieces) {
        // The last value is the tag, 1 to 4 in row-major order, so that each piece has a pattern
        // of its own and swapped pieces show.
        files.push_back(makeBmp({p.width, p.height, tc.bitCount, tc.topDown, 40, 0, p.row * 2 + p.column + 1}));
        writeFile(piecePath(dir.path, p.row, p.column), files.back());
    }

    // The angles the draws must give, one draw per piece in row-major order.
    const unsigned seed = seedDrawingTheTop();
    // The search for the seed has used up its first draw, so the sequence must be started again.
    // The order of this loop matters: angle i belongs to pieces[i].
    srand(seed);
    std::vector<double> angles;
    for (std::size_t i = 0; i < pieces.size(); ++i) angles.push_back(mosarel::tiltFromDraw(highBits(rand()), 10.0));
    // The top draw must give the full 10 degrees exactly; if it did not, the expected canvas would
    // no longer test the largest turn.
    ASSERT_EQ(angles[0], 10.0);

    const int width = 15, height = 11, bpp = tc.bitCount / 8, canvasStride = strideOf(width, tc.bitCount);
    // The background is 255 in the row padding too, and the padding is compared as well: at 24
    // bits a row is 15 x 3 = 45 bytes, padded to 48; at 32 bits it is 60 with no padding.
    std::vector<unsigned char> canvas(std::size_t(canvasStride * height), 255);
    // The text gives the size of the straight picture, 5 + 4 by 3 + 2, while the file written is
    // 15 x 11 with its margins.
    std::string lines = "Reconstructing 9x5 image from 2x2 grid...\n";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // Piece rows go in as they are stored, from byte 54 on, and the centres are the same for
        // both row orders: a top-down grid is not flipped first.
        mosarel::rotatePaste(canvas.data(), width, height, canvasStride, files[i].data() + 54, p.width, p.height,
                             strideOf(p.width, tc.bitCount), p.centreX, p.centreY, angles[i], bpp);
        char line[300];
        std::snprintf(line, sizeof line, "  Placed: %s at (%d,%d) rotated %.1f deg\n",
                      piecePath(dir.path, p.row, p.column).c_str(), p.originX, p.originY, angles[i]);
        lines += line;
    }

    // Seeded once more so that the joiner draws the very values the angles above came from. A
    // rand() call between here and the join would shift them all.
    srand(seed);
    int result = 0;
    const Printed printed = capture([&] { result = joinCall(dir.path + "/", 2, 2, dir / "out.bmp", 10); });
    ASSERT_EQ(result, 999) << printed.err;
    EXPECT_EQ(printed.out, lines);
    const Bytes out = readFile(dir / "out.bmp");
    const Decoded d = decode(out);
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.rows, height);
    EXPECT_EQ(d.topDown, tc.topDown);
    // This has to stop the test on a mismatch, because the comparison below reads canvas.size()
    // bytes from the output behind its header.
    ASSERT_EQ(out.size(), 54 + canvas.size());
    EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), out.begin() + 54)) << "the turned pieces lie elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Depths, JoinTiltedPlacement,
                         testing::Values(TiltedGrid{"bottomUp24", 24, false}, TiltedGrid{"topDown32", 32, true}),
                         [](const testing::TestParamInfo<TiltedGrid>& p) { return p.param.name; });

// Counts draws without hooking rand(): the value that should follow the join is worked out
// beforehand, and the next rand() after the join must return it. One draw too many or too few
// leaves the generator elsewhere in its sequence.
TEST(JoinDraws, OneDrawPerTiltedPieceAndNoneStraight) {
    ScratchDir dir;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) writeFile(piecePath(dir.path, r, c), makeBmp({4, 3, 24}));
    // A negative tilt counts as tilted too, so -7 must take four draws, one for each piece of the
    // 2 x 2 grid, just as 10 does.
    for (const int tilt : {0, 10, -7}) {
        srand(99);
        for (int skip = tilt == 0 ? 0 : 4; skip > 0; --skip) rand();
        const int next = rand();
        // The look-ahead has moved the generator on, so it goes back to the start before the join.
        srand(99);
        int result = 0;
        capture([&] { result = joinCall(dir.path + "/", 2, 2, dir / "out.bmp", tilt); });
        ASSERT_EQ(result, 999);
        EXPECT_EQ(rand(), next) << "the join at tilt " << tilt << " took another number of draws";
    }
}

TEST(JoinDraws, DrawsReachBothEnds) {
    srand(1);
    bool bottom = false, top = false;
    // With 32768 possible values, four million draws give each about 122 chances to appear, so a
    // missing end points to the range and not to bad luck. The loop stops as soon as both ends
    // have been seen.
    for (int i = 0; i < 4000000 && !(bottom && top); ++i) {
        const int u = mosarel::drawTilt();
        ASSERT_GE(u, 0);
        ASSERT_LE(u, 32767);
        bottom |= u == 0;
        top |= u == 32767;
    }
    EXPECT_TRUE(bottom);
    EXPECT_TRUE(top);
}

// Pixel rows far from the headers: behind a colour table too large for a
// 16-bit offset, or in a sparse file at an offset past 2^31 (beyond a
// 32-bit long, which fseek() takes) or at the last whole page below 2^32,
// as far as the format's 32-bit offset reaches.
struct FarPixels {
    const char* name;
    bool slice;  // else the file is a joiner's only piece
    // A 32-bit unsigned type is needed: 0x80000000 and 0xFFFFF000 do not fit a signed one.
    std::uint32_t sparseOffset;  // 0: rows right behind the colour table
};

void PrintTo(const FarPixels& c, std::ostream* os) { *os << c.name; }

class FarPixelRows : public testing::TestWithParam<FarPixels> {};

TEST_P(FarPixelRows, AreFoundAtTheirOffset) {
    const FarPixels& tc = GetParam();
    // With 16384 colour entries of 4 bytes the rows start at 54 + 65536 = 65590, just past the
    // 65535 a 16-bit offset can hold. The sparse cases have no table, so makeBmp puts the rows at
    // 54 and they are moved further on below.
    const Shape shape{5, 3, 24, false, 40, tc.sparseOffset ? 0u : 16384u};
    ScratchDir dir;
    const std::string file = dir / "far.bmp";
    if (tc.sparseOffset) {
        // The gap is never written: a hole on Linux, and under wine too
        // (NTFS would write it as zeros).
        Bytes bytes = makeBmp(shape);
        // The header must name the new place of the rows, since the fixture wrote the offset for
        // rows that follow at once.
        put32(bytes, 10, tc.sparseOffset);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), 54);
        out.seekp(std::streamoff(tc.sparseOffset));
        // Three rows of 5 x 3 = 15 bytes, padded to 16, make 48 bytes, so even from 0xFFFFF000 the
        // file ends below 2^32.
        out.write(reinterpret_cast<const char*>(bytes.data() + 54), std::streamsize(bytes.size() - 54));
        ASSERT_TRUE(out.good());
    } else {
        writeFile(file, makeBmp(shape));
        // Makes sure the fixture really wrote the table, as without it the case would pass without
        // testing a far offset.
        ASSERT_EQ(le32(readFile(file), 10), 54u + 4u * 16384u);
    }

    int result = 0;
    std::string written;
    Printed printed;
    if (tc.slice) {
        makeDir(dir / "out");
        printed = capture([&] { result = sliceCall(file, 1, 1, dir / "out"); });
        written = piecePath(dir / "out", 0, 0);
    } else {
        // The joiner looks for its pieces by name. Renaming moves the file without copying its
        // content, so the hole stays a hole.
        std::rename(file.c_str(), piecePath(dir.path, 0, 0).c_str());
        printed = capture([&] { result = joinCall(dir.path + "/", 1, 1, dir / "out.bmp", 0); });
        written = dir / "out.bmp";
    }
    ASSERT_EQ(result, 999) << printed.err;
    const Decoded d = decode(readFile(written));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(d.at(x, y, ch), pixelByte(x, y, ch)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Offsets, FarPixelRows,
                         testing::Values(FarPixels{"colourTableOf16384Sliced", true, 0},
                                         FarPixels{"colourTableOf16384Joined", false, 0},
                                         FarPixels{"past2To31Sliced", true, 0x80000000u},
                                         FarPixels{"past2To31Joined", false, 0x80000000u},
                                         FarPixels{"lastPageBelow2To32Sliced", true, 0xFFFFF000u},
                                         FarPixels{"lastPageBelow2To32Joined", false, 0xFFFFF000u}),
                         [](const testing::TestParamInfo<FarPixels>& p) { return p.param.name; });


// A call that opens files, and whether it must succeed.
struct Opening {
    const char* name;
    std::function<int(const ScratchDir&)> call;
    // 999 for success, otherwise the exact code this failure must return.
    int result;
};

void PrintTo(const Opening& c, std::ostream* os) { *os << c.name; }

class FilesClosed : public testing::TestWithParam<Opening> {};

// Failing calls matter most here, as each case leaves the library at a different point with
// different files open. The count of open descriptors must be the same after the call as before
// it.
TEST_P(FilesClosed, EveryCallClosesWhatItOpened) {
    const Opening& tc = GetParam();
    ScratchDir dir;
    // The 8 x 6 source and the four 4 x 3 pieces describe the same 2 x 2 grid, so both a slice and
    // a join would succeed; each case then changes just what it needs.
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    makeDir(dir / "pieces");
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) writeFile(piecePath(dir / "pieces", r, c), makeBmp({4, 3, 24}));
    // Taken after the fixtures are written, so that the difference covers the call alone. What a
    // case itself opens to prepare its files counts too and has to be closed again.
    const int before = openDescriptorCount();
    int result = 0;
    capture([&] { result = tc.call(dir); });
    EXPECT_EQ(result, tc.result);
    EXPECT_EQ(openDescriptorCount(), before);
}

// Puts something that is not a regular file at `path`: a FIFO where the
// system has them, else a folder. Either is opened and then refused.
void makeSpecial(const std::string& path, bool fifo) {
    // The path usually holds a regular file from the fixture, and mkfifo() fails on a name that
    // exists.
    std::remove(path.c_str());
#ifndef _WIN32
    if (fifo) {
        // ASSERT_EQ returns from the function it stands in, which is why this one returns void.
        // The caller carries on after a failure, but the test is already marked as failed.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        return;
    }
#else
    (void)fifo;
#endif
    makeDir(path);
}

int loadCall(const std::string& path) {
    bmpgrid::PixelImage image;
    // Turned into the codes of the library calls, so that the loader can share the table of cases
    // with them.
    return bmpgrid::loadImage(path.c_str(), &image) == bmpgrid::LoadStatus::ok ? 999 : 1;
}

// Spoils piece (r, c) of the 2 x 2 grid in dir/pieces.
void spoil(const ScratchDir& dir, int r, int c, const std::function<void(Bytes&)>& how) {
    // The whole file is read, changed in memory and written back, so `how` may shorten it as well
    // as alter bytes.
    Bytes b = readFile(piecePath(dir / "pieces", r, c));
    how(b);
    writeFile(piecePath(dir / "pieces", r, c), b);
}

int joinGrid(const ScratchDir& dir, const std::string& output, int tilt = 0) {
    return joinCall(dir / "pieces/", 2, 2, output, tilt);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FilesClosed,
    testing::Values(
        Opening{"slice", [](const ScratchDir& d) { return sliceCall(d / "src.bmp", 2, 2, d / "pieces"); }, 999},
        Opening{"sliceNotABmp",
                [](const ScratchDir& d) {
                    // Four bytes are too few for a header, which is reported as 2; a file of full
                    // length with another magic gives 3, as in the next case.
                    writeFile(d / "src.bmp", {'X', 'X', 0, 0});
                    return sliceCall(d / "src.bmp", 2, 2, d / "pieces");
                },
                2},
        Opening{"sliceWrongMagic",
                [](const ScratchDir& d) {
                    Bytes b = makeBmp({8, 6, 24});
                    b[0] = 'X';
                    writeFile(d / "src.bmp", b);
                    return sliceCall(d / "src.bmp", 2, 2, d / "pieces");
                },
                3},
        Opening{"sliceShortPixels",
                [](const ScratchDir& d) {
                    Bytes b = makeBmp({8, 6, 24});
                    // The file has 54 + 6 x 24 = 198 bytes; one fewer leaves the last pixel row
                    // incomplete while the header still reads well.
                    b.pop_back();
                    writeFile(d / "src.bmp", b);
                    return sliceCall(d / "src.bmp", 2, 2, d / "pieces");
                },
                1},
        Opening{"sliceFromAFolder",
                [](const ScratchDir& d) {
                    makeSpecial(d / "src.bmp", false);
                    return sliceCall(d / "src.bmp", 2, 2, d / "pieces");
                },
                1},
        Opening{"sliceFromAFifo",
                [](const ScratchDir& d) {
                    // Nothing ever writes to this FIFO, so an open or read that waited for a
                    // writer would hang the test instead of returning 1.
                    makeSpecial(d / "src.bmp", true);
                    return sliceCall(d / "src.bmp", 2, 2, d / "pieces");
                },
                1},
        Opening{"loadAFolder",
                [](const ScratchDir& d) {
                    makeSpecial(d / "src.bmp", false);
                    return loadCall(d / "src.bmp");
                },
                1},
        Opening{"loadAFifo",
                [](const ScratchDir& d) {
                    makeSpecial(d / "src.bmp", true);
                    return loadCall(d / "src.bmp");
                },
                1},
        Opening{"loadAPicture", [](const ScratchDir& d) { return loadCall(d / "src.bmp"); }, 999},
        Opening{"joinAFolderPiece",
                [](const ScratchDir& d) {
                    // The last piece of the grid here, and one from the top row in the FIFO case
                    // below, so the refusal comes at different points of the join.
                    makeSpecial(piecePath(d / "pieces", 1, 1), false);
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinAFifoPiece",
                [](const ScratchDir& d) {
                    makeSpecial(piecePath(d / "pieces", 0, 1), true);
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"sliceGridTooLarge", [](const ScratchDir& d) { return sliceCall(d / "src.bmp", 9, 2, d / "pieces"); },
                1},
        Opening{"sliceIntoMissingFolder",
                [](const ScratchDir& d) { return sliceCall(d / "src.bmp", 2, 2, d / "missing"); }, 1},
        Opening{"join", [](const ScratchDir& d) { return joinGrid(d, d / "out.bmp"); }, 999},
        Opening{"joinTilted", [](const ScratchDir& d) { return joinGrid(d, d / "out.bmp", 20); }, 999},
        Opening{"joinOverAnExistingOutput",
                [](const ScratchDir& d) {
                    // An output that already exists is no obstacle: the join must succeed and
                    // still close everything.
                    writeFile(d / "out.bmp", {'o', 'l', 'd'});
                    return joinGrid(d, d / "out.bmp");
                },
                999},
        Opening{"joinShortInnerPiece",
                [](const ScratchDir& d) {
                    // Piece (1,1) lies outside row 0 and column 0, whose pieces set the column
                    // widths and row heights. Its header is intact, and just the last byte of its
                    // pixels is missing.
                    spoil(d, 1, 1, [](Bytes& b) { b.pop_back(); });
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinNotABmpInRowZero",
                [](const ScratchDir& d) {
                    // Row 0 gives the column widths, so this piece is needed to lay out the grid
                    // at all.
                    spoil(d, 0, 1, [](Bytes& b) { b[1] = 'X'; });
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinCompressedInColumnZero",
                [](const ScratchDir& d) {
                    // Offset 30 holds the compression field, where 0 means plain pixels. Column 0
                    // gives the row heights, so this piece too is needed for the layout.
                    spoil(d, 1, 0, [](Bytes& b) { put32(b, 30, 1); });
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinDepthMismatch",
                [](const ScratchDir& d) {
                    // The size fits the cell, so the depth alone, 32 bits among pieces of 24, must
                    // cause the refusal.
                    writeFile(piecePath(d / "pieces", 1, 1), makeBmp({4, 3, 32}));
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinPieceLargerThanItsCell",
                [](const ScratchDir& d) {
                    // Column 1 is 4 wide because piece_0_1 is, so a piece 5 wide does not fit. A
                    // smaller piece would be accepted, as the tilted grid above shows.
                    writeFile(piecePath(d / "pieces", 1, 1), makeBmp({5, 3, 24}));
                    return joinGrid(d, d / "out.bmp");
                },
                1},
        Opening{"joinOntoAFullMedium",
                [](const ScratchDir& d) { return fullDevice().empty() ? 1 : joinGrid(d, fullDevice()); }, 1},
        Opening{"joinIntoMissingFolder", [](const ScratchDir& d) { return joinGrid(d, d / "missing/out.bmp"); }, 1}),
    [](const testing::TestParamInfo<Opening>& p) { return p.param.name; });

}  // namespace
