// Hostile files: every one read both as a slicer source and as a joiner's
// only piece, each with the result and line it must get, and nothing
// written that should not be.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

struct Outcome {
    int result;
    std::string err;
};

// Slices `file` as a 1 x 1 grid; the output folder must stay empty on failure.
Outcome sliceOnce(const Bytes& file) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", file);
    makeDir(dir / "out");
    Outcome o{};
    o.err = capture([&] { o.result = Parvex(wide(dir / "src.bmp").c_str(), 1, 1, wide(dir / "out").c_str()); }).err;
    if (o.result != 999) {
        EXPECT_TRUE(listDir(dir / "out").empty()) << "pieces written by a failed slice";
    }
    return o;
}

// Joins `file` as the only piece; an existing output must stay untouched on
// failure. The piece name in the line is replaced by "<piece>".
Outcome joinOnce(const Bytes& file, int tilt = 0) {
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", file);
    const Bytes before = {'k', 'e', 'e', 'p'};
    writeFile(dir / "out.bmp", before);
    Outcome o{};
    o.err = capture([&] {
                o.result = BMPJoin(wide(dir.path + "/").c_str(), 1, 1, wide(dir / "out.bmp").c_str(), tilt);
            }).err;
    if (o.result != 999) {
        EXPECT_EQ(readFile(dir / "out.bmp"), before) << "output touched by a failed join";
    }
    const std::string name = dir / "piece_0_0.bmp";
    const std::size_t at = o.err.find(name);
    if (at != std::string::npos) o.err.replace(at, name.size(), "<piece>");
    return o;
}

Bytes goodFile() { return makeBmp({10, 6, 24, false}); }

TEST(HostileHeaders, TruncatedAtEveryLength) {
    const Bytes good = goodFile();
    for (std::size_t length = 0; length <= 54; ++length) {
        SCOPED_TRACE("length " + std::to_string(length));
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        const Outcome sliced = sliceOnce(cut);
        if (length < 54) {
            EXPECT_EQ(sliced.result, 2);
            EXPECT_EQ(sliced.err, "Error: failed to read BMP headers\n");
        } else {
            EXPECT_EQ(sliced.result, 1);
            EXPECT_EQ(sliced.err, "Error: failed to read pixel data\n");
        }
        const Outcome joined = joinOnce(cut);
        EXPECT_EQ(joined.result, 1);
        EXPECT_EQ(joined.err, "Error: cannot read '<piece>'\n");
    }
}

struct Hostile {
    const char* name;
    void (*spoil)(Bytes&);
    int sliceResult;
    const char* sliceErr;
    const char* joinErr;
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileFiles : public testing::TestWithParam<Hostile> {};

TEST_P(HostileFiles, RefusedByBothLibraries) {
    const Hostile& tc = GetParam();
    Bytes file = goodFile();
    tc.spoil(file);
    const Outcome sliced = sliceOnce(file);
    EXPECT_EQ(sliced.result, tc.sliceResult);
    EXPECT_EQ(sliced.err, tc.sliceErr);
    const Outcome joined = joinOnce(file);
    EXPECT_EQ(joined.result, 1);
    EXPECT_EQ(joined.err, tc.joinErr);
}

constexpr const char* kCannotRead = "Error: cannot read '<piece>'\n";
constexpr const char* kBadDepth = "Error: only 24-bit and 32-bit BMPs are supported\n";
constexpr const char* kUnsupported = "Error: unsupported bit depth in '<piece>'\n";
constexpr const char* kNoMemory = "Error: out of memory\n";
constexpr const char* kShortPixels = "Error: failed to read pixel data\n";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    testing::Values(
        Hostile{"wrongMagic", [](Bytes& b) { b[0] = 'M'; b[1] = 'B'; }, 3, "Error: not a BMP file\n", kCannotRead},
        Hostile{"rle8", [](Bytes& b) { put32(b, 30, 1); }, 4, "Error: only uncompressed BMPs are supported\n",
                kCannotRead},
        Hostile{"bitfields", [](Bytes& b) { put32(b, 30, 3); }, 4, "Error: only uncompressed BMPs are supported\n",
                kCannotRead},
        // Depths below 8 bits give 0 bytes per pixel and a stride of 0: the
        // piece loads, and is refused for its depth.
        Hostile{"bits0", [](Bytes& b) { put16(b, 28, 0); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits1", [](Bytes& b) { put16(b, 28, 1); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits8", [](Bytes& b) { put16(b, 28, 8); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits16", [](Bytes& b) { put16(b, 28, 16); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits23", [](Bytes& b) { put16(b, 28, 23); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits25", [](Bytes& b) { put16(b, 28, 25); }, 5, kBadDepth, kUnsupported},
        Hostile{"bits33", [](Bytes& b) { put16(b, 28, 33); }, 5, kBadDepth, kCannotRead},  // rows too short
        Hostile{"bits65535", [](Bytes& b) { put16(b, 28, 65535); }, 5, kBadDepth, kCannotRead},
        Hostile{"widthZero", [](Bytes& b) { put32(b, 18, 0); }, 1, "Error: grid 1x1 is larger than image 0x6\n",
                kCannotRead},
        Hostile{"widthNegative", [](Bytes& b) { put32(b, 18, 0xFFFFFFFFu); }, 1,
                "Error: grid 1x1 is larger than image -1x6\n", kCannotRead},
        Hostile{"widthMostNegative", [](Bytes& b) { put32(b, 18, 0x80000000u); }, 1,
                "Error: grid 1x1 is larger than image -2147483648x6\n", kCannotRead},
        Hostile{"widthHuge", [](Bytes& b) { put32(b, 18, 0x7FFFFFFF); }, 1, kNoMemory, kCannotRead},
        // A piece without rows holds no pixels, yet its width would count.
        Hostile{"heightZero", [](Bytes& b) { put32(b, 22, 0); }, 1, "Error: grid 1x1 is larger than image 10x0\n",
                kCannotRead},
        Hostile{"heightMostNegative", [](Bytes& b) { put32(b, 22, 0x80000000u); }, 1, kNoMemory, kCannotRead},
        Hostile{"offsetPastEnd", [](Bytes& b) { put32(b, 10, 0xFFFFFFF0u); }, 1, kShortPixels, kCannotRead},
        Hostile{"offsetJustPastData", [](Bytes& b) { put32(b, 10, 55); }, 1, kShortPixels, kCannotRead},
        Hostile{"offsetInsideFileHeader", [](Bytes& b) { put32(b, 10, 2); }, 1, kShortPixels, kCannotRead},
        Hostile{"offsetInsideInfoHeader", [](Bytes& b) { put32(b, 10, 53); }, 1, kShortPixels, kCannotRead},
        Hostile{"pixelsOneByteShort", [](Bytes& b) { b.pop_back(); }, 1, kShortPixels, kCannotRead},
        // stride x rows beyond 32 bits: 196608 x 65536.
        Hostile{"sizeOver32Bits", [](Bytes& b) { put32(b, 18, 65536); put32(b, 22, 65536); }, 1, kNoMemory,
                kCannotRead},
        // stride x rows beyond even 64 bits: about 8.6e9 x 2.1e9.
        Hostile{"sizeOver64Bits",
                [](Bytes& b) { put16(b, 28, 32); put32(b, 18, 0x7FFFFFFF); put32(b, 22, 0x7FFFFFFF); }, 1, kNoMemory,
                kCannotRead},
        // Just under the limit the size fits, and only the missing rows fail.
        Hostile{"sizeJustFits", [](Bytes& b) { put32(b, 18, 1000); put32(b, 22, 1000); }, 1, kShortPixels,
                kCannotRead}),
    [](const testing::TestParamInfo<Hostile>& p) { return p.param.name; });

// Sizes and offsets at the edges of 31 and 32 bits, where a size_t or a
// long of 32 bits would wrap or turn negative: the guards work in 64 bits,
// so every platform refuses the same headers with the same lines, and no
// wrapped size is ever allocated (a size of 2^32 taken as 0 would load an
// image of a few bytes and then be sliced past its end).
struct Edge {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t offBits;
    // Sizes that a BMP can hold are found short (the file is a few bytes),
    // on every word size: the slicer reads the rows a block at a time, so
    // no size that fits the format needs the memory of the whole picture.
    bool fitsTheFormat;
};

void PrintTo(const Edge& c, std::ostream* os) { *os << c.name; }

class HostileEdges : public testing::TestWithParam<Edge> {};

TEST_P(HostileEdges, SameLinesOnEveryWordSize) {
    const Edge& tc = GetParam();
    Bytes file = goodFile();  // 24-bit: 3 bytes a pixel
    put32(file, 18, tc.width);
    put32(file, 22, tc.height);
    put32(file, 10, tc.offBits);
    const Outcome sliced = sliceOnce(file);
    EXPECT_EQ(sliced.result, 1);
    EXPECT_EQ(sliced.err, tc.fitsTheFormat ? kShortPixels : kNoMemory);
    const Outcome joined = joinOnce(file);
    EXPECT_EQ(joined.result, 1);
    EXPECT_EQ(joined.err, kCannotRead);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileEdges,
    testing::Values(
        // A stride of 2^31 - 4 bytes fits a signed 32-bit number; 2^31 + 4 does not.
        Edge{"strideJustUnder2To31", 715827881, 1, 54, true},
        Edge{"strideJustOver2To31", 715827883, 1, 54, false},
        // Just over 2^31 in all: fits 32 bits, not a 32-bit address space.
        Edge{"sizeJustOver2To31", 1, 536870913, 54, true},
        // 54 + size must fit the 32-bit bfSize: 2^32 - 56 does, 2^32 - 52 not.
        Edge{"sizeJustUnder2To32", 1, 1073741810, 54, true},
        Edge{"sizeJustOverBfSize", 1, 1073741811, 54, false},
        // 2^32 and just over: a 32-bit size_t would hold 0, 4 and 8.
        Edge{"sizeExactly2To32", 1, 1073741824, 54, false},
        Edge{"sizeJustOver2To32", 1, 1073741825, 54, false},
        Edge{"sizeWrapsToEightBytes", 2, 536870913, 54, false},
        // Rows just under 2^31 and a most-negative (top-down) height.
        Edge{"rowsJustUnder2To31", 1, 0x7FFFFFFF, 54, false},
        Edge{"rowsTopDown2To31", 1, 0x80000000u, 54, false},
        // Offsets at and past LONG_MAX of a 32-bit long, and at the end of
        // 32 bits: never reached, whatever fseek() can address.
        Edge{"offsetAtLongMax32", 10, 6, 0x7FFFFFFF, true},
        Edge{"offsetJustPastLongMax32", 10, 6, 0x80000000u, true},
        Edge{"offsetLast32Bit", 10, 6, 0xFFFFFFFFu, true}),
    [](const testing::TestParamInfo<Edge>& p) { return p.param.name; });

TEST(HostileGrid, SmallPiecesClaimingAHugeCanvasEndInOutOfMemory) {
    // Three files of at most 160 kB: row 0 claims 40001 columns of pixels,
    // column 0 as many rows, so the canvas would need 4.8 GB. It is refused
    // before anything is allocated.
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({1, 1, 24}));
    writeFile(dir / "piece_0_1.bmp", makeBmp({40000, 1, 24}));
    writeFile(dir / "piece_1_0.bmp", makeBmp({1, 40000, 24}));
    int result = 0;
    const Printed p = capture([&] {
        result = BMPJoin(wide(dir.path + "/").c_str(), 2, 2, wide(dir / "out.bmp").c_str(), 0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.out, "Reconstructing 40001x40001 image from 2x2 grid...\n");
    EXPECT_EQ(p.err, "Error: out of memory\n");
    EXPECT_FALSE(fileExists(dir / "out.bmp"));
}

TEST(HostileGrid, HugeTiltMarginEndsInOutOfMemory) {
    // A piece one pixel wide and 100000 rows tall at up to 90 degrees: the
    // margin of 100002 on every side makes a canvas larger than a BMP can
    // hold.
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({1, 100000, 24}));
    int result = 0;
    const Printed p = capture([&] {
        result = BMPJoin(wide(dir.path + "/").c_str(), 1, 1, wide(dir / "out.bmp").c_str(), 90);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "Error: out of memory\n");
}

TEST(HostileGrid, VeryWidePieceIsTiltedWithoutHanging) {
    // Found by fuzzing: a piece of one row 2359296 pixels across. Turned by
    // up to 100 degrees its bounding box has trillions of offsets; only
    // those on the small canvas count. Without that the call never ends
    // (and CTest's timeout fails it).
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({4, 3, 32}));
    writeFile(dir / "piece_1_0.bmp", makeBmp({4, 2, 32}));
    writeFile(dir / "piece_2_0.bmp", makeBmp({2359296, 1, 32}));
    srand(5);
    int result = 0;
    capture([&] { result = BMPJoin(wide(dir.path + "/").c_str(), 1, 3, wide(dir / "out.bmp").c_str(), -100); });
    EXPECT_EQ(result, 999);
    // The grid is 4 x 6; at -100 degrees the margin is ceil(4 x -0.98) + 2
    // = -1, so the canvas shrinks to 2 x 4.
    const Decoded d = decode(readFile(dir / "out.bmp"));
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.rows, 4);
}

}  // namespace
