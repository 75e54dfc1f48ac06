// The slicing library through its exported function, as a host calls it.
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

struct Sliced {
    int result;
    Printed printed;
};

Sliced slice(const std::string& source, int columns, int rows, const std::string& outDir) {
    Sliced s{};
    s.printed = capture([&] { s.result = Parvex(wide(source).c_str(), columns, rows, wide(outDir).c_str()); });
    return s;
}

std::string piecePath(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

struct SliceCase {
    const char* name;
    Shape shape;
    int columns;
    int rows;
};

void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }

class SliceShapes : public testing::TestWithParam<SliceCase> {};

// Every written piece is checked against the source byte by byte: its
// headers, its pixels, its zero padding. The pieces are then put back
// together from their own headers, and the result must be the source.
TEST_P(SliceShapes, PiecesHoldTheSourceExactly) {
    const SliceCase& tc = GetParam();
    ScratchDir dir;
    const Bytes source = makeBmp(tc.shape);
    writeFile(dir / "src.bmp", source);
    makeDir(dir / "out");

    const Sliced s = slice(dir / "src.bmp", tc.columns, tc.rows, dir / "out");
    ASSERT_EQ(s.result, 999) << s.printed.err;
    EXPECT_EQ(s.printed.err, "");
    EXPECT_EQ(listDir(dir / "out").size(), std::size_t(tc.columns * tc.rows));

    const int bpp = tc.shape.bitCount / 8;
    std::string expectedOut;
    int y0 = 0;
    int firstHeight = 0;
    for (int r = 0; r < tc.rows; ++r) {
        int x0 = 0;
        int rowHeight = -1;
        int firstWidth = 0;
        for (int c = 0; c < tc.columns; ++c) {
            SCOPED_TRACE("piece " + std::to_string(r) + "," + std::to_string(c));
            const Bytes file = readFile(piecePath(dir / "out", r, c));
            const Decoded d = decode(file);
            const int w = d.width;
            const int h = d.rows;
            if (rowHeight < 0) rowHeight = h;
            if (c == 0) firstWidth = w;
            if (r == 0 && c == 0) firstHeight = h;
            // Near-equal: no piece differs from the first by more than one,
            // and the longer ones come first.
            EXPECT_TRUE(w == firstWidth || w == firstWidth - 1);
            EXPECT_TRUE(h == firstHeight || h == firstHeight - 1);
            EXPECT_EQ(h, rowHeight) << "pieces of one row have one height";

            const std::size_t stride = std::size_t(strideOf(w, tc.shape.bitCount));
            ASSERT_EQ(file.size(), 54 + stride * std::size_t(h));
            EXPECT_EQ(file[0], 'B');
            EXPECT_EQ(file[1], 'M');
            EXPECT_EQ(le32(file, 2), file.size());
            EXPECT_EQ(le32(file, 6), 0u);  // both reserved fields
            EXPECT_EQ(le32(file, 10), 54u);
            EXPECT_EQ(le32(file, 14), 40u);
            EXPECT_EQ(le32s(file, 22), tc.shape.topDown ? -h : h);
            EXPECT_EQ(le16(file, 26), le16(source, 26));  // planes
            EXPECT_EQ(le16(file, 28), tc.shape.bitCount);
            EXPECT_EQ(le32(file, 30), 0u);
            EXPECT_EQ(le32(file, 34), stride * std::size_t(h));
            EXPECT_EQ(le32(file, 38), le32(source, 38));
            EXPECT_EQ(le32(file, 42), le32(source, 42));
            EXPECT_EQ(le32(file, 46), 0u);
            EXPECT_EQ(le32(file, 50), 0u);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    for (int ch = 0; ch < bpp; ++ch)
                        ASSERT_EQ(d.at(x, y, ch), pixelByte(x0 + x, y0 + y, ch))
                            << "x " << x << " y " << y << " channel " << ch;
                for (int i = 0; i < int(stride) - w * bpp; ++i) ASSERT_EQ(d.paddingByte(y, i), 0);
            }
            expectedOut += "Written: " + piecePath(dir / "out", r, c) + " (" + std::to_string(w) + "x" +
                           std::to_string(h) + ")\n";
            x0 += w;
        }
        EXPECT_EQ(x0, tc.shape.width);
        y0 += rowHeight;
    }
    EXPECT_EQ(y0, tc.shape.height);
    EXPECT_EQ(s.printed.out, expectedOut) << "one line per piece, in row-major order";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SliceShapes,
    testing::Values(SliceCase{"odd24BottomUp", {13, 11, 24, false}, 4, 3},
                    SliceCase{"odd24TopDown", {7, 9, 24, true}, 3, 4},
                    SliceCase{"wide32BottomUp", {10, 7, 32, false}, 3, 2},
                    SliceCase{"tall32TopDown", {5, 12, 32, true}, 2, 5},
                    SliceCase{"onePixelColumns", {6, 3, 24, false}, 6, 1},
                    SliceCase{"singlePiece", {9, 4, 24, false}, 1, 1},
                    SliceCase{"info124", {11, 5, 24, false, 124}, 2, 2},
                    SliceCase{"colourTable", {6, 6, 32, true, 40, 16}, 3, 3},
                    // Pixels from an offset past 16 bits (65590).
                    SliceCase{"colourTableOf16384", {5, 4, 24, false, 40, 16384}, 2, 2},
                    // The source is read a megabyte at a time. A row of
                    // 1048584 bytes is read in two parts, and the second
                    // piece's row straddles them (its padding too).
                    SliceCase{"rowLongerThanTheReadBlock", {349527, 2, 24, false}, 2, 1},
                    // Pieces of over a megabyte that are not a whole number
                    // of blocks: 349 rows a block, then 349, then 3.
                    SliceCase{"piecesOfSeveralBlocks", {1001, 701, 24, true}, 2, 1},
                    // More pieces in a row than are kept open at once: the
                    // row is written in groups, each reading its columns.
                    SliceCase{"moreColumnsThanOpenFiles", {300, 3, 32, false}, 300, 2}),
    [](const testing::TestParamInfo<SliceCase>& p) { return p.param.name; });

TEST(SliceGrid, RemainderGoesToFirstColumnsAndRows) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({10, 7, 24, false}));
    const Sliced s = slice(dir / "src.bmp", 3, 2, dir.path);
    ASSERT_EQ(s.result, 999);
    const std::string p = dir.path + "/piece_";
    EXPECT_EQ(s.printed.out, "Written: " + p + "0_0.bmp (4x4)\nWritten: " + p + "0_1.bmp (3x4)\nWritten: " + p +
                                 "0_2.bmp (3x4)\nWritten: " + p + "1_0.bmp (4x3)\nWritten: " + p +
                                 "1_1.bmp (3x3)\nWritten: " + p + "1_2.bmp (3x3)\n");
    // Column 1 starts at source pixel 4, row 1 at stored row 4.
    const Decoded d = decode(readFile(p + "1_1.bmp"));
    EXPECT_EQ(d.at(0, 0, 0), pixelByte(4, 4, 0));
}

TEST(SliceGrid, BottomUpRowZeroIsTheBottomStrip) {
    // In a bottom-up file the first stored row is the bottom of the picture;
    // piece row 0 holds it and stays bottom-up, so it lands back in place.
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    ASSERT_EQ(slice(dir / "src.bmp", 1, 2, dir.path).result, 999);
    const Decoded bottom = decode(readFile(dir / "piece_0_0.bmp"));
    EXPECT_FALSE(bottom.topDown);
    EXPECT_EQ(bottom.at(0, 0, 0), pixelByte(0, 0, 0));
    EXPECT_EQ(decode(readFile(dir / "piece_1_0.bmp")).at(0, 0, 0), pixelByte(0, 2, 0));
}

TEST(SliceGrid, ExistingPieceIsReplaced) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 2, 24, false}));
    writeFile(dir / "piece_0_0.bmp", Bytes(5000, 0x77));
    ASSERT_EQ(slice(dir / "src.bmp", 1, 1, dir.path).result, 999);
    EXPECT_EQ(readFile(dir / "piece_0_0.bmp").size(), 54u + 12 * 2);
}

// A header fault: how to spoil a good 10 x 6 source, and what the call says.
struct FaultCase {
    const char* name;
    void (*spoil)(Bytes&);
    int columns;
    int rows;
    int result;
    const char* err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SliceFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SliceFaults, RefusedWithItsResultAndLine) {
    const FaultCase& tc = GetParam();
    ScratchDir dir;
    Bytes source = makeBmp({10, 6, 24, false});
    tc.spoil(source);
    writeFile(dir / "src.bmp", source);
    makeDir(dir / "out");
    const Sliced s = slice(dir / "src.bmp", tc.columns, tc.rows, dir / "out");
    EXPECT_EQ(s.result, tc.result);
    EXPECT_EQ(s.printed.err, tc.err);
    EXPECT_EQ(s.printed.out, "");
    EXPECT_TRUE(listDir(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SliceFaults,
    testing::Values(
        FaultCase{"truncatedFileHeader", [](Bytes& b) { b.resize(10); }, 2, 2, 2,
                  "Error: failed to read BMP headers\n"},
        FaultCase{"truncatedInfoHeader", [](Bytes& b) { b.resize(53); }, 2, 2, 2,
                  "Error: failed to read BMP headers\n"},
        FaultCase{"wrongMagic", [](Bytes& b) { b[1] = 'A'; }, 2, 2, 3, "Error: not a BMP file\n"},
        FaultCase{"compressed", [](Bytes& b) { put32(b, 30, 3); }, 2, 2, 4,
                  "Error: only uncompressed BMPs are supported\n"},
        FaultCase{"eightBit", [](Bytes& b) { put16(b, 28, 8); }, 2, 2, 5,
                  "Error: only 24-bit and 32-bit BMPs are supported\n"},
        FaultCase{"sixteenBit", [](Bytes& b) { put16(b, 28, 16); }, 2, 2, 5,
                  "Error: only 24-bit and 32-bit BMPs are supported\n"},
        // The format checks come first, in their order: magic before depth.
        FaultCase{"magicBeforeDepth", [](Bytes& b) { b[0] = 'X'; put16(b, 28, 8); }, 2, 2, 3,
                  "Error: not a BMP file\n"},
        FaultCase{"magicBeforeCompression", [](Bytes& b) { b[0] = 'X'; put32(b, 30, 1); }, 2, 2, 3,
                  "Error: not a BMP file\n"},
        FaultCase{"tooManyColumns", [](Bytes&) {}, 11, 2, 1, "Error: grid 11x2 is larger than image 10x6\n"},
        FaultCase{"tooManyRows", [](Bytes&) {}, 2, 7, 1, "Error: grid 2x7 is larger than image 10x6\n"},
        FaultCase{"widthZero", [](Bytes& b) { put32(b, 18, 0); }, 1, 1, 1,
                  "Error: grid 1x1 is larger than image 0x6\n"},
        FaultCase{"widthNegative", [](Bytes& b) { put32(b, 18, std::uint32_t(-10)); }, 1, 1, 1,
                  "Error: grid 1x1 is larger than image -10x6\n"},
        FaultCase{"heightZero", [](Bytes& b) { put32(b, 22, 0); }, 1, 1, 1,
                  "Error: grid 1x1 is larger than image 10x0\n"},
        FaultCase{"heightMostNegative", [](Bytes& b) { put32(b, 22, 0x80000000u); }, 11, 1, 1,
                  "Error: grid 11x1 is larger than image 10x2147483648\n"},
        FaultCase{"columnsZero", [](Bytes&) {}, 0, 2, 1,
                  "Error: grid 0x2 needs at least one column and one row\n"},
        FaultCase{"rowsNegative", [](Bytes&) {}, 2, -1, 1,
                  "Error: grid 2x-1 needs at least one column and one row\n"},
        FaultCase{"pixelsOneByteShort", [](Bytes& b) { b.pop_back(); }, 2, 2, 1,
                  "Error: failed to read pixel data\n"},
        FaultCase{"offsetPastEnd", [](Bytes& b) { put32(b, 10, 4000); }, 2, 2, 1,
                  "Error: failed to read pixel data\n"},
        FaultCase{"offsetInsideHeaders", [](Bytes& b) { put32(b, 10, 0); }, 2, 2, 1,
                  "Error: failed to read pixel data\n"},
        // Sizes that do not fit the format's 32-bit fields end the call
        // before anything is allocated.
        FaultCase{"strideOverflows32Bits", [](Bytes& b) { put32(b, 18, 0x7FFFFFFF); }, 1, 1, 1,
                  "Error: out of memory\n"},
        FaultCase{"sizeOverflows32Bits", [](Bytes& b) { put32(b, 18, 0x10000); put32(b, 22, 0x10000); }, 1, 1, 1,
                  "Error: out of memory\n"},
        FaultCase{"mostNegativeHeightSize", [](Bytes& b) { put32(b, 22, 0x80000000u); }, 1, 1, 1,
                  "Error: out of memory\n"}),
    [](const testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

TEST(SliceSource, UnopenableSourceFailsSilently) {
    ScratchDir dir;
    const Sliced s = slice(dir / "missing.bmp", 1, 1, dir.path);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.printed.err, "");
    EXPECT_EQ(s.printed.out, "");
}

TEST(SliceArguments, NullPathsAreRefused) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    const WideString src = wide(dir / "src.bmp");
    const WideString out = wide(dir.path);
    for (auto call : {+[](const bmpgrid_wchar_t* s, const bmpgrid_wchar_t*) { return Parvex(nullptr, 1, 1, s); },
                      +[](const bmpgrid_wchar_t* s, const bmpgrid_wchar_t*) { return Parvex(s, 1, 1, nullptr); }}) {
        int result = 0;
        const Printed p = capture([&] { result = call(src.c_str(), out.c_str()); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(p.err, "Error: source path and output directory must not be null\n");
    }
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"src.bmp"});
}

// The separator rule: '/' is added unless the directory already ends in
// '/' or '\'; the name is the directory text exactly as given.
TEST(SliceDirectory, SeparatorAddedOnlyWhenMissing) {
    struct Case {
        std::string dirArg;
        std::string pieceFile;
    };
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    makeDir(dir / "out");
    const std::vector<Case> cases = {
        {dir / "out", dir / "out/piece_0_0.bmp"},
        {dir / "out/", dir / "out/piece_0_0.bmp"},
        // On this system a backslash is an ordinary character of a name.
        {dir / "out\\", dir / "out\\piece_0_0.bmp"},
    };
    for (const Case& tc : cases) {
        const Sliced s = slice(dir / "src.bmp", 1, 1, tc.dirArg);
        EXPECT_EQ(s.result, 999);
        EXPECT_EQ(s.printed.out, "Written: " + tc.pieceFile + " (4x4)\n");
        EXPECT_TRUE(fileExists(tc.pieceFile)) << tc.pieceFile;
    }
}

TEST(SliceDirectory, EmptyDirectoryWritesBareNames) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    const Sliced s = [&] {
        InDirectory here(dir.path);
        return slice("src.bmp", 2, 1, "");
    }();
    EXPECT_EQ(s.result, 999);
    EXPECT_EQ(s.printed.out, "Written: piece_0_0.bmp (2x4)\nWritten: piece_0_1.bmp (2x4)\n");
    EXPECT_TRUE(fileExists(dir / "piece_0_1.bmp"));
}

TEST(SliceDirectory, MissingDirectoryIsNeverCreated) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    const Sliced s = slice(dir / "src.bmp", 2, 2, dir / "nowhere");
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.printed.err, "Error: cannot create '" + (dir / "nowhere/piece_0_0.bmp") + "'\n");
    EXPECT_EQ(s.printed.out, "");
    EXPECT_FALSE(fileExists(dir / "nowhere"));
}

TEST(SliceDirectory, UnconvertibleDirectoryIsRefused) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    for (const WideString& bad : {wide("x") + bmpgrid_wchar_t(0xD800), bmpgrid_wchar_t(0xDC00) + wide("y")}) {
        const WideString src = wide(dir / "src.bmp");
        int result = 0;
        const Printed p = [&] {
            InDirectory here(dir.path);  // where a fallback to "" would write
            return capture([&] { result = Parvex(src.c_str(), 1, 1, bad.c_str()); });
        }();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(p.err, "Error: output directory is not a valid path\n");
        // Nothing fell back to the current directory.
        EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"src.bmp"});
    }
}

TEST(SliceDirectory, NonAsciiPathsConvertWhole) {
    // Three-byte and four-byte UTF-8 sequences: the converted path must not
    // be cut short by a buffer sized for two bytes per unit.
#if defined(_WIN32)
    GTEST_SKIP() << "Windows names files in the ANSI code page, which has no CJK letters or emoji; "
                    "CodePagePaths.LettersOfTheCodePageWorkOnEveryArgument checks its own letters";
#endif
    ScratchDir dir;
    const std::string name = "\xe5\x9b\xbe\xe7\x89\x87\xf0\x9f\x96\xbc";  // two CJK letters and an emoji
    makeDir(dir / name);
    writeFile(dir / (name + "/" + name + ".bmp"), makeBmp({4, 4, 24, false}));
    const Sliced s = slice(dir / (name + "/" + name + ".bmp"), 1, 1, dir / name);
    EXPECT_EQ(s.result, 999) << s.printed.err;
    EXPECT_TRUE(fileExists(dir / (name + "/piece_0_0.bmp")));
}

TEST(SliceDirectory, OverlongDirectoryIsRefusedBeforeWriting) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 4, 24, false}));
    // 510 bytes of text fit with the added separator; 511 do not.
    std::string fits = dir.path;
    while (fits.size() < 400) fits += "/" + std::string(99, 'd');
    fits += "/" + std::string(510 - fits.size() - 1, 'e');
    ASSERT_EQ(fits.size(), 510u);
    const std::string tooLong = fits + "e";
    makeDir(fits);
    makeDir(tooLong);
    const Sliced ok = slice(dir / "src.bmp", 1, 1, fits);
    EXPECT_EQ(ok.result, 999) << ok.printed.err;
    const Sliced refused = slice(dir / "src.bmp", 1, 1, tooLong);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.printed.err, "Error: output directory is longer than 510 bytes\n");
    EXPECT_EQ(refused.printed.out, "");
}

}  // namespace
