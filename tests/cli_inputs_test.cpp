// Pictures as common image tools write them, sliced by the tool and joined
// back: every BMP flavour (bytes written here, so the pixels are known), and
// PNG and JPEG files written through the codec libraries themselves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
#include "support/codec_fixture.h"
#endif
#include "support/run_tool.h"
#include "support/spawn_tool.h"
#include "support/test_env.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#if BMPGRID_IMAGE_CODECS
#include <spng.h>
#include <turbojpeg.h>
#endif

namespace {

using namespace fixture;

constexpr int kWidth = 5;  // odd, so that every depth has row padding
constexpr int kRows = 3;

struct Bgra {
    std::uint8_t b, g, r, a;
};
bool operator==(const Bgra& x, const Bgra& y) { return x.b == y.b && x.g == y.g && x.r == y.r && x.a == y.a; }
std::ostream& operator<<(std::ostream& os, const Bgra& c) {
    return os << "(b" << int(c.b) << " g" << int(c.g) << " r" << int(c.r) << " a" << int(c.a) << ")";
}

// A picture as seen, row 0 at the top.
using Seen = std::vector<std::vector<Bgra>>;

// Colours with no two channels alike, for palettes and 24/32-bit files.
Bgra richColour(int i) {
    return {std::uint8_t(10 + i * 16), std::uint8_t(250 - i * 13), std::uint8_t((i * 37 + 5) % 256), 255};
}
// Colours a 16-bit file holds exactly (5 and 6 bits widen to 0 and 255),
// and one of middle values: 5-bit 16 is 16 x 255 / 31 = 131.6, so 132;
// 6-bit 32 (a 5-6-5 green) is 32 x 255 / 63 = 129.5, so 130.
Bgra pureColour(int i, bool sixBitGreen = false) {
    static const Bgra kColours[] = {{0, 0, 0, 255},     {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                    {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {132, 132, 132, 255}};
    Bgra c = kColours[i % 8];
    if (i % 8 == 7 && sixBitGreen) c.g = 130;
    return c;
}

// Which colour each pixel shows: no row or column repeats another.
int indexAt(int x, int y, int colours) { return (x + 2 * y + y * y) % colours; }

struct Flavour {
    const char* name;
    std::uint32_t headerSize;  // 12, 40, 108 or 124
    int bitCount;
    std::uint32_t compression;
    std::uint32_t masks[4];  // red, green, blue, alpha (bit-field files)
    bool topDown;
    int colours;       // distinct colours the picture uses
    bool pure;         // use pureColour()
    bool alpha;        // the picture has an alpha channel
};

void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

Bgra colourOf(const Flavour& f, int x, int y) {
    const int i = indexAt(x, y, f.colours);
    Bgra c = f.pure ? pureColour(i, f.masks[1] == 0x07E0) : richColour(i);
    if (f.alpha) c.a = std::uint8_t(40 + 50 * i);
    return c;
}

Seen expectedPicture(const Flavour& f) {
    Seen seen(kRows, std::vector<Bgra>(kWidth));
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x) seen[y][x] = colourOf(f, x, y);
    return seen;
}

void append16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void append32(Bytes& b, std::uint32_t v) {
    append16(b, v & 0xFFFF);
    append16(b, v >> 16);
}

// One channel value placed under its mask, from 8 bits down to the mask's.
std::uint32_t place(std::uint8_t value, std::uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t top = mask >> shift;
    return (std::uint32_t(value) * top / 255) << shift;
}

// Pixel rows of the flavour in stored order, each padded to 4 bytes (or
// the run-length stream).
Bytes pixelData(const Flavour& f) {
    Bytes data;
    const bool indexed = f.bitCount <= 8;
    for (int s = 0; s < kRows; ++s) {
        const int y = f.topDown ? s : kRows - 1 - s;
        Bytes row;
        if (f.compression == 1) {  // RLE8: an absolute run for row 0, encoded runs of one elsewhere
            if (s == 0) {
                row = {0, kWidth};
                for (int x = 0; x < kWidth; ++x) row.push_back(std::uint8_t(indexAt(x, y, f.colours)));
                row.push_back(0);  // absolute runs end on a 16-bit boundary
            } else {
                for (int x = 0; x < kWidth; ++x) {
                    row.push_back(1);
                    row.push_back(std::uint8_t(indexAt(x, y, f.colours)));
                }
            }
            row.push_back(0), row.push_back(s == kRows - 1 ? 1 : 0);  // end of line, or of the picture
            data.insert(data.end(), row.begin(), row.end());
            continue;
        }
        if (f.compression == 2) {  // RLE4: 5 nibbles absolute (3 bytes, padded to 4), then runs of one
            if (s == 1) {
                row = {0, kWidth};
                for (int x = 0; x < kWidth; x += 2) {
                    const int hi = indexAt(x, y, f.colours), lo = x + 1 < kWidth ? indexAt(x + 1, y, f.colours) : 0;
                    row.push_back(std::uint8_t(hi << 4 | lo));
                }
                row.push_back(0);
            } else {
                for (int x = 0; x < kWidth; ++x) {
                    row.push_back(1);
                    row.push_back(std::uint8_t(indexAt(x, y, f.colours) << 4));
                }
            }
            row.push_back(0), row.push_back(s == kRows - 1 ? 1 : 0);
            data.insert(data.end(), row.begin(), row.end());
            continue;
        }
        if (indexed) {
            int bits = 0;
            std::uint8_t byte = 0;
            for (int x = 0; x < kWidth; ++x) {
                byte = std::uint8_t(byte << f.bitCount | indexAt(x, y, f.colours));
                bits += f.bitCount;
                if (bits == 8) row.push_back(byte), bits = 0, byte = 0;
            }
            if (bits) row.push_back(std::uint8_t(byte << (8 - bits)));
        } else {
            for (int x = 0; x < kWidth; ++x) {
                const Bgra c = colourOf(f, x, y);
                if (f.bitCount == 24) {
                    row.push_back(c.b), row.push_back(c.g), row.push_back(c.r);
                    continue;
                }
                std::uint32_t masks[4] = {f.masks[0], f.masks[1], f.masks[2], f.masks[3]};
                if (f.compression == 0) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x1F, masks[3] = 0;
                const std::uint32_t v =
                    place(c.r, masks[0]) | place(c.g, masks[1]) | place(c.b, masks[2]) | place(c.a, masks[3]);
                if (f.bitCount == 16) append16(row, v); else append32(row, v);
            }
        }
        while (row.size() % 4) row.push_back(0xA5);  // padding that must not show
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

Bytes bmpFile(const Flavour& f) {
    Bytes header;  // the info header, then masks and palette
    const bool core = f.headerSize == 12;
    append32(header, f.headerSize);
    if (core) {
        append16(header, kWidth), append16(header, kRows), append16(header, 1), append16(header, std::uint16_t(f.bitCount));
    } else {
        append32(header, kWidth);
        append32(header, std::uint32_t(f.topDown ? -kRows : kRows));
        append16(header, 1), append16(header, std::uint16_t(f.bitCount));
        append32(header, f.compression);
        append32(header, 0);                  // image size, which may be 0
        append32(header, 2835), append32(header, 3780);
        append32(header, f.bitCount <= 8 ? std::uint32_t(f.colours) : 0);  // a table shorter than 2^bits
        append32(header, 0);
        if (f.headerSize < 40) header.resize(f.headerSize);  // a short header of the first fields
        if (f.headerSize > 40) {
            for (const std::uint32_t m : f.masks) append32(header, m);
            while (header.size() < f.headerSize) header.push_back(0);  // colour space, gamma, intent...
        } else if (f.compression == 3 || f.compression == 6) {
            for (int i = 0; i < (f.compression == 6 ? 4 : 3); ++i) append32(header, f.masks[i]);
        }
    }
    if (f.bitCount <= 8) {
        for (int i = 0; i < f.colours; ++i) {
            const Bgra c = f.pure ? pureColour(i) : richColour(i);
            header.push_back(c.b), header.push_back(c.g), header.push_back(c.r);
            if (!core) header.push_back(0);
        }
    }
    const Bytes data = pixelData(f);
    Bytes file = {'B', 'M'};
    append32(file, std::uint32_t(14 + header.size() + data.size()));
    append32(file, 0);
    append32(file, std::uint32_t(14 + header.size()));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The picture in a BMP the joiner wrote, as seen.
Seen seenIn(const Decoded& d) {
    Seen seen(std::size_t(d.rows), std::vector<Bgra>(std::size_t(d.width)));
    for (int s = 0; s < d.rows; ++s) {
        const int y = d.topDown ? s : d.rows - 1 - s;
        for (int x = 0; x < d.width; ++x)
            seen[y][x] = {d.at(x, s, 0), d.at(x, s, 1), d.at(x, s, 2), d.bitCount == 32 ? d.at(x, s, 3) : std::uint8_t(255)};
    }
    return seen;
}

// Slices `file` 2 x 2, joins the pieces straight, and returns the result.
Decoded sliceAndJoin(const ScratchDir& dir, const std::string& name, const Bytes& file) {
    writeFile(dir / name, file);
    const ToolRun sliced = runTool({"slice", name, "2", "2", "pieces"}, dir.path);
    EXPECT_EQ(sliced.status, 0) << sliced.err;
    EXPECT_EQ(sliced.err, "");
    const ToolRun joined = runTool({"join", "pieces", "2", "2", "joined.bmp"}, dir.path);
    EXPECT_EQ(joined.status, 0) << joined.err;
    if (!fileExists(dir / "joined.bmp")) return Decoded{};
    return decode(readFile(dir / "joined.bmp"));
}

class BmpFlavours : public testing::TestWithParam<Flavour> {};

TEST_P(BmpFlavours, SliceAndJoinBackToThePixels) {
    const Flavour& f = GetParam();
    ScratchDir dir, temporary;
    makeDir(temporary.path);
    const TemporaryFolder useIt(temporary.path);
    const Decoded joined = sliceAndJoin(dir, "src.bmp", bmpFile(f));
    ASSERT_EQ(joined.width, kWidth);
    ASSERT_EQ(joined.rows, kRows);
    EXPECT_EQ(joined.bitCount, f.alpha ? 32 : 24);
    EXPECT_EQ(joined.topDown, f.topDown);  // the source's row order is kept
    if (f.headerSize >= 40) {
        EXPECT_EQ(le32s(joined.file, 38), 2835);  // and its resolution
        EXPECT_EQ(le32s(joined.file, 42), 3780);
    }
    EXPECT_EQ(seenIn(joined), expectedPicture(f));
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});  // the converted source is gone
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"joined.bmp", "pieces", "src.bmp"}));
}

constexpr std::uint32_t kArgb[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
constexpr std::uint32_t kRgba[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr std::uint32_t kXbgr[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
constexpr std::uint32_t k565[4] = {0xF800, 0x07E0, 0x001F, 0};
constexpr std::uint32_t k555[4] = {0x7C00, 0x03E0, 0x001F, 0};
constexpr std::uint32_t kNone[4] = {0, 0, 0, 0};

Flavour flavour(const char* name, std::uint32_t header, int bits, std::uint32_t compression,
                const std::uint32_t (&masks)[4], bool topDown, int colours, bool pure, bool alpha) {
    return Flavour{name, header, bits, compression, {masks[0], masks[1], masks[2], masks[3]}, topDown, colours, pure, alpha};
}

INSTANTIATE_TEST_SUITE_P(
    Table, BmpFlavours,
    testing::Values(
        flavour("alpha32Header124", 124, 32, 3, kArgb, false, 5, false, true),
        flavour("alpha32Header108TopDown", 108, 32, 3, kArgb, true, 5, false, true),
        flavour("alpha32MasksRgba", 124, 32, 3, kRgba, false, 5, false, true),
        flavour("alpha32AlphaBitFields", 40, 32, 6, kArgb, false, 5, false, true),
        flavour("fields32NoAlphaHeader40", 40, 32, 3, kXbgr, false, 5, false, false),
        flavour("fields16As565", 40, 16, 3, k565, false, 8, true, false),
        flavour("fields16As555Header124", 124, 16, 3, k555, true, 8, true, false),
        flavour("plain16Is555", 40, 16, 0, kNone, false, 8, true, false),
        flavour("palette1", 40, 1, 0, kNone, false, 2, false, false),
        flavour("palette4", 40, 4, 0, kNone, false, 7, false, false),
        flavour("palette8", 40, 8, 0, kNone, false, 9, false, false),
        flavour("palette8TopDown", 40, 8, 0, kNone, true, 9, false, false),
        flavour("palette8Header124", 124, 8, 0, kNone, false, 9, false, false),
        flavour("rle8", 40, 8, 1, kNone, false, 9, false, false),
        flavour("rle4", 40, 4, 2, kNone, false, 7, false, false),
        flavour("core24", 12, 24, 0, kNone, false, 9, false, false),
        flavour("short16ByteHeader", 16, 8, 0, kNone, false, 9, false, false),
        flavour("core8", 12, 8, 0, kNone, false, 9, false, false),
        flavour("core1", 12, 1, 0, kNone, false, 2, false, false)),
    [](const testing::TestParamInfo<Flavour>& p) { return p.param.name; });

// A piece saved again by another program, in any flavour the tool reads,
// joins with the others: it is converted privately (its alpha dropped to
// match the 24-bit grid), the others are read as they are, and nothing is
// left among the temporary files.
TEST_P(BmpFlavours, ResavedPieceJoinsWithTheOthers) {
    const Flavour& f = GetParam();
    ScratchDir dir, temporary;
    makeDir(temporary.path);
    const TemporaryFolder useIt(temporary.path);
    const Bytes source = makeBmp({2 * kWidth, 2 * kRows, 24});
    writeFile(dir / "src.bmp", source);
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "p", "-q"}, dir.path).status, 0);
    // Row 0 is the upper strip, whatever the source's row order; the
    // top-left piece, which gives the grid its depth, stays as cut.
    writeFile(dir / "p/piece_0_1.bmp", bmpFile(f));
    const ToolRun run = runTool({"join", "p", "2", "2", "joined.bmp", "-q"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Decoded joined = decode(readFile(dir / "joined.bmp"));
    ASSERT_EQ(joined.bitCount, 24);
    const Decoded original = decode(source);
    const Seen seen = seenIn(joined), was = seenIn(original);
    Seen expected = expectedPicture(f);
    for (auto& row : expected)
        for (Bgra& c : row) c.a = 255;
    for (int y = 0; y < 2 * kRows; ++y)
        for (int x = 0; x < 2 * kWidth; ++x) {
            const Bgra want = y < kRows && x >= kWidth ? expected[std::size_t(y)][std::size_t(x - kWidth)]
                                                       : was[std::size_t(y)][std::size_t(x)];
            ASSERT_EQ(seen[std::size_t(y)][std::size_t(x)], want) << x << "," << y;
        }
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

// A piece the tool cannot read is named with the reason, not only "cannot
// read", and the join writes nothing.
TEST(CliInputs, UnreadablePieceIsNamedWithItsReason) {
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({8, 4, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "1", "p", "-q"}, dir.path).status, 0);
    Bytes odd = makeBmp({4, 4, 24});
    put16(odd, 28, 64);  // 64 bits per pixel
    writeFile(dir / "p/piece_0_1.bmp", odd);
    const ToolRun run = runTool({"join", "p", "2", "1", "joined.bmp", "-q"}, dir.path);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err,
              "bmpgrid: 'p/piece_0_1.bmp' is a BMP with 64 bits per pixel, compression 0 (none) and a 40-byte header, "
              "which bmpgrid cannot read; save it as a 24-bit BMP or a PNG and slice that\n");
    EXPECT_FALSE(fileExists(dir / "joined.bmp"));
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

// Once any piece is converted, the library reads the private copies; what
// it says about a piece still names the user's file. Here a converted
// piece and a plain one of another depth: the joiner's own refusal of the
// plain one must name 'p/piece_1_1.bmp'.
TEST(CliInputs, ALibraryErrorAboutAPieceNamesTheUsersFile) {
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({2 * kWidth, 2 * kRows, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "p", "-q"}, dir.path).status, 0);
    writeFile(dir / "p/piece_1_0.bmp", bmpFile(flavour("core24", 12, 24, 0, kNone, false, 9, false, false)));
    std::remove((dir / "p/piece_1_1.bmp").c_str());
    const ToolRun run = runTool({"join", "p", "2", "2", "joined.bmp", "-q"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: cannot read 'p/piece_1_1.bmp'\n"
                       "bmpgrid: cannot join 'p' into 'joined.bmp': 'p/piece_1_1.bmp': No such file or directory\n");
    EXPECT_FALSE(fileExists(dir / "joined.bmp"));
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

// A BMP the slicer takes goes to it unchanged: its pieces keep fields and
// bytes that a converted copy would not (an odd biPlanes, the fourth byte
// of 32-bit pixels), and no temporary file is made.
TEST(CliInputs, PlainBmpIsSlicedFromItsOwnBytes) {
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    Shape shape;
    shape.width = 7;
    shape.bitCount = 32;
    shape.infoSize = 124;
    Bytes source = makeBmp(shape);
    put16(source, 26, 3);  // biPlanes
    writeFile(dir / "src.bmp", source);
    const ToolRun run = runTool({"slice", "src.bmp", "1", "1", "p"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const Decoded piece = decode(readFile(dir / "p/piece_0_0.bmp"));
    EXPECT_EQ(le16(piece.file, 26), 3);
    EXPECT_EQ(piece.bitCount, 32);
    for (int y = 0; y < piece.rows; ++y)
        for (int x = 0; x < piece.width; ++x)
            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(piece.at(x, y, ch), pixelByte(x, y, ch)) << x << "," << y;
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

// A piece's ending may be written in any case, as some programs save it
// (piece_0_1.PNG), and a BMP saved under a PNG name is still a BMP: each
// joins as its canonical name would, with the grid given or worked out.
struct PieceEndingCase {
    const char* name;
    const char* format;  // of the piece put in place of piece_0_1: bmp, png or jpeg
    const char* renamed;  // its name in p/
    bool needsCodecs;
};

void PrintTo(const PieceEndingCase& c, std::ostream* os) { *os << c.name; }

class PieceEndings : public testing::TestWithParam<PieceEndingCase> {};

TEST_P(PieceEndings, JoinAsTheCanonicalNameDoes) {
    const PieceEndingCase& tc = GetParam();
#if !BMPGRID_IMAGE_CODECS
    if (tc.needsCodecs) GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)";
#endif
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({2 * kWidth, 2 * kRows, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "f", "--format", tc.format}, dir.path).status, 0);
    const std::string canonical = std::string("piece_0_1.") + (std::string(tc.format) == "jpeg" ? "jpg" : tc.format);
    const Bytes piece = readFile(dir / ("f/" + canonical));
    ASSERT_EQ(runTool({"join", "-q", "p", "2", "2", "slice.bmp"}, dir.path).status, 0);
    ASSERT_EQ(std::remove((dir / "p/piece_0_1.bmp").c_str()), 0);
    // What the piece gives under its own name: for BMP and PNG pieces what
    // the slice's own pieces give.
    writeFile(dir / ("p/" + canonical), piece);
    const ToolRun reference = runTool({"join", "-q", "p", "2", "2", "reference.bmp"}, dir.path);
    ASSERT_EQ(reference.status, 0) << reference.err;
    if (std::string(tc.format) != "jpeg") {
        ASSERT_EQ(readFile(dir / "reference.bmp"), readFile(dir / "slice.bmp"));
    }
    ASSERT_EQ(std::remove((dir / ("p/" + canonical)).c_str()), 0);
    writeFile(dir / ("p/" + std::string(tc.renamed)), piece);

    for (const std::vector<std::string>& grid : {std::vector<std::string>{"2", "2"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {"join", "-q", "p"};
        args.insert(args.end(), grid.begin(), grid.end());
        args.push_back("joined.bmp");
        const ToolRun run = runTool(args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(dir / "joined.bmp"), readFile(dir / "reference.bmp")) << grid.size();
        EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PieceEndings,
                         testing::Values(PieceEndingCase{"upperBmp", "bmp", "piece_0_1.BMP", false},
                                         PieceEndingCase{"mixedBmp", "bmp", "piece_0_1.Bmp", false},
                                         PieceEndingCase{"bmpUnderAPngName", "bmp", "piece_0_1.png", false},
                                         PieceEndingCase{"upperPng", "png", "piece_0_1.PNG", true},
                                         PieceEndingCase{"upperJpg", "jpeg", "piece_0_1.JPG", true},
                                         PieceEndingCase{"mixedJpeg", "jpeg", "piece_0_1.Jpeg", true}),
                         [](const testing::TestParamInfo<PieceEndingCase>& p) { return p.param.name; });

// A file at a piece's name in a format bmpgrid does not read is named as
// what it is, not passed over as if the piece were missing; a backup with
// two endings is no piece and leaves the cell missing.
TEST(CliInputs, APieceInAnotherFormatIsNamed) {
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({2 * kWidth, 2 * kRows, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
    ASSERT_EQ(std::remove((dir / "p/piece_0_1.bmp").c_str()), 0);
    const std::string tiff = "II*\0\x08\0\0\0\0\0", webp = std::string("RIFF\x1a\0\0\0WEBPVP8L", 16);
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"piece_0_1.tif", tiff},
                                      std::pair<std::string, std::string>{"piece_0_1.webp", webp}}) {
        writeFile(dir / ("p/" + name), Bytes(bytes.begin(), bytes.end()));
        for (const bool counted : {true, false}) {
            const ToolRun run = runTool(counted ? std::vector<std::string>{"join", "p", "2", "2", "joined.bmp"}
                                                : std::vector<std::string>{"join", "p", "joined.bmp"},
                                        dir.path);
            EXPECT_EQ(run.status, 3) << name << counted;
            EXPECT_EQ(run.err, "bmpgrid: 'p/" + name + "' is not a picture bmpgrid reads (BMP, PNG or JPEG)\n");
            EXPECT_FALSE(fileExists(dir / "joined.bmp"));
        }
        ASSERT_EQ(std::remove((dir / ("p/" + name)).c_str()), 0);
    }
    writeFile(dir / "p/piece_0_1.bmp.bak", makeBmp({kWidth, kRows, 24}));
    const ToolRun backup = runTool({"join", "p", "joined.bmp"}, dir.path);
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.err, "bmpgrid: the pieces in 'p' do not fill a 2x2 grid: missing piece_0_1.bmp\n");
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

#ifndef _WIN32
// Two files of one cell whose names differ only in case are two pieces of
// it, refused by name as any two are (a folder where they can be two).
TEST(CliInputs, PiecesDifferingInCaseAreRefused) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({2 * kWidth, 2 * kRows, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
    writeFile(dir / "p/piece_1_0.BMP", readFile(dir / "p/piece_1_0.bmp"));
    const ToolRun run = runTool({"join", "p", "2", "2", "joined.bmp"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: 'p/piece_1_0.BMP' and 'p/piece_1_0.bmp' are both piece 1,0; remove the one that "
                       "does not belong\n");
    EXPECT_FALSE(fileExists(dir / "joined.bmp"));
}
#endif

// An interrupted slice removes its converted source too. The tool is held
// in the middle of slicing by a standard output that nobody reads.
TEST(CliInputs, InterruptRemovesTheConvertedSource) {
#ifdef _WIN32
    GTEST_SKIP() << "sends SIGINT to a child process held on a full pipe";
#else
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({200, 100, 8, false, 40, 256}));  // a palette: converted first
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = spawnTool({"slice", "src.bmp", "200", "100", "p"}, dir.path, [&] {
        if (dup2(ends[1], 1) < 0) _exit(127);
        close(ends[0]);
    });
    close(ends[1]);
    // The tool's own temporary files; a checker it may run under can keep
    // files of its own there too.
    const auto converted = [&] {
        std::size_t count = 0;
        for (const std::string& name : listDir(temporary.path)) count += name.rfind("bmpgrid-", 0) == 0;
        return count;
    };
    // 20,000 progress lines fill any pipe: wait for the tool to block there.
    bool working = false;
    for (int i = 0; i < 1200 && !working; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        working = converted() == 1 && fileExists(dir / "p/piece_99_0.bmp");  // the bottom strip comes first
    }
    EXPECT_TRUE(working) << "the tool did not start slicing";
    kill(pid, SIGINT);
    const int wstatus = waitTool(pid);
    close(ends[0]);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) << wstatus;
    EXPECT_EQ(converted(), 0u);
#endif
}

// An interrupted join of converted pieces removes the private copies (and
// the links to the plain pieces) too. The tool is held in the middle of
// joining by a standard output that nobody reads.
TEST(CliInputs, InterruptRemovesTheConvertedPieces) {
#ifdef _WIN32
    GTEST_SKIP() << "sends SIGINT to a child process held on a full pipe";
#else
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({60, 60, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "60", "60", "p", "-q"}, dir.path).status, 0);
    writeFile(dir / "p/piece_0_0.bmp", makeBmp({1, 1, 8, false, 40, 256}));  // a palette: converted
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = spawnTool({"join", "p", "60", "60", "out.bmp"}, dir.path, [&] {
        if (dup2(ends[1], 1) < 0) _exit(127);
        close(ends[0]);
    });
    close(ends[1]);
    // The tool's files there, and those in its private folders.
    const auto privateFiles = [&] {
        std::size_t count = 0;
        for (const std::string& name : listDir(temporary.path)) {
            if (name.rfind("bmpgrid-", 0) != 0) continue;
            ++count;
            if (name.rfind("bmpgrid-pieces-", 0) == 0) count += listDir(temporary / name).size();
        }
        return count;
    };
    // 3,600 lines fill any pipe: wait for the tool to block there, its
    // private files all made (under a sanitizer on two cores that takes
    // more than a minute).
    bool working = false;
    for (int i = 0; i < 4800 && !working; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        working = privateFiles() > 3600;
    }
    EXPECT_TRUE(working) << "the tool did not start joining";
    kill(pid, SIGINT);
    const int wstatus = waitTool(pid);
    close(ends[0]);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) << wstatus;
    EXPECT_EQ(privateFiles(), 0u);
    EXPECT_EQ(listDir(dir / "p").size(), 3600u);  // the user's pieces stay
#endif
}

#if BMPGRID_IMAGE_CODECS

// Reads a PNG through libspng as 8-bit RGBA, top-down.
Seen readPng(const Bytes& png, std::uint32_t* colourType) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    *colourType = ihdr.color_type;
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    Bytes rgba(size);
    spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(ctx);
    Seen seen(ihdr.height, std::vector<Bgra>(ihdr.width));
    for (std::uint32_t y = 0; y < ihdr.height; ++y)
        for (std::uint32_t x = 0; x < ihdr.width; ++x) {
            const std::uint8_t* p = &rgba[4 * (y * ihdr.width + x)];
            seen[y][x] = {p[2], p[1], p[0], p[3]};
        }
    return seen;
}

struct PngCase {
    const char* name;
    Bytes png;
    Seen expected;
    bool alpha;
};
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// The same 5 x 3 picture in several PNG forms; `expected` in each is worked
// out by hand from the samples written.
std::vector<PngCase> pngCases() {
    std::vector<PngCase> cases;
    Bytes rgb, rgba, grey, grey16, rgb16, indices;
    Seen colour(kRows, std::vector<Bgra>(kWidth)), withAlpha = colour, greys = colour, rounded = colour,
         greys16 = colour, paletted = colour;
    const Bytes palette = {200, 10, 30, 5, 180, 70, 90, 90, 250, 255, 255, 0};
    const Bytes paletteAlpha = {255, 128, 0, 255};
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Bgra c = richColour(indexAt(x, y, 9));
            rgb.insert(rgb.end(), {c.r, c.g, c.b});
            colour[y][x] = c;
            const std::uint8_t a = std::uint8_t(30 + 40 * x + 7 * y);
            rgba.insert(rgba.end(), {c.r, c.g, c.b, a});
            withAlpha[y][x] = {c.b, c.g, c.r, a};
            const std::uint8_t v = std::uint8_t(17 * x + 60 * y);
            grey.push_back(v);
            greys[y][x] = {v, v, v, 255};
            // 16-bit red 0xNNFF: rounded, NN + 1 (0x12FF / 257 = 18.9 gives
            // 19); cutting off the low byte would give NN. Blue 0x0081 /
            // 257 = 0.502 gives 1. Samples are passed in host byte order.
            const std::uint8_t hi = std::uint8_t(18 + 20 * x + 3 * y);
            rgb16.insert(rgb16.end(), {0xFF, hi, 0x00, std::uint8_t(hi + 1), 0x81, 0x00});
            rounded[y][x] = {1, std::uint8_t(hi + 1), std::uint8_t(hi + 1), 255};
            grey16.insert(grey16.end(), {0x7F, hi});
            const std::uint8_t g = static_cast<std::uint8_t>((hi * 256 + 0x7F) * 255 / 65535.0 + 0.5);
            greys16[y][x] = {g, g, g, 255};
            const int i = indexAt(x, y, 4);
            indices.push_back(std::uint8_t(i));
            paletted[y][x] = {palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], paletteAlpha[i]};
        }
    cases.push_back({"rgb8", writePng(kWidth, kRows, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, false), colour, false});
    cases.push_back({"rgb8Interlaced", writePng(kWidth, kRows, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, true), colour, false});
    cases.push_back({"rgba8", writePng(kWidth, kRows, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, rgba, false), withAlpha, true});
    cases.push_back({"grey8", writePng(kWidth, kRows, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey, false), greys, false});
    cases.push_back({"rgb16Rounded", writePng(kWidth, kRows, SPNG_COLOR_TYPE_TRUECOLOR, 16, rgb16, false), rounded, false});
    cases.push_back({"grey16Interlaced", writePng(kWidth, kRows, SPNG_COLOR_TYPE_GRAYSCALE, 16, grey16, true), greys16, false});
    cases.push_back({"paletteWithTransparency",
                     writePng(kWidth, kRows, SPNG_COLOR_TYPE_INDEXED, 8, indices, false, palette, paletteAlpha), paletted,
                     true});
    return cases;
}

class PngInputs : public testing::TestWithParam<PngCase> {};

TEST_P(PngInputs, SliceAndJoinBackToThePixels) {
    const PngCase& tc = GetParam();
    ScratchDir dir;
    const Decoded joined = sliceAndJoin(dir, "src.png", tc.png);
    ASSERT_EQ(joined.width, kWidth);
    EXPECT_EQ(joined.bitCount, tc.alpha ? 32 : 24);
    EXPECT_EQ(seenIn(joined), tc.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PngInputs, testing::ValuesIn(pngCases()),
                         [](const testing::TestParamInfo<PngCase>& p) { return p.param.name; });

// A PNG join is lossless and keeps the alpha of 32-bit pieces; a 24-bit one
// has none.
TEST(CliOutputs, PngJoinHoldsEveryPixelAndAlpha) {
    for (const PngCase& tc : pngCases()) {
        SCOPED_TRACE(tc.name);
        ScratchDir dir;
        writeFile(dir / "src.png", tc.png);
        ASSERT_EQ(runTool({"slice", "src.png", "2", "2", "p"}, dir.path).status, 0);
        const ToolRun joined = runTool({"join", "p", "2", "2", "out.PNG"}, dir.path);
        ASSERT_EQ(joined.status, 0) << joined.err;
        std::uint32_t colourType = 0;
        EXPECT_EQ(readPng(readFile(dir / "out.PNG"), &colourType), tc.expected);
        EXPECT_EQ(colourType, tc.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"out.PNG", "p", "src.png"}));
    }
}

// Pieces of a plain 32-bit BMP whose fourth bytes are all 0 carry no alpha:
// their PNG is opaque rather than invisible.
TEST(CliOutputs, UnusedFourthBytesGiveAnOpaquePng) {
    ScratchDir dir;
    Bytes bmp = makeBmp({4, 2, 32});
    for (std::size_t at = 54 + 3; at < bmp.size(); at += 4) bmp[at] = 0;
    writeFile(dir / "src.bmp", bmp);
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "1", "p"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"join", "p", "out.png"}, dir.path).status, 0);
    std::uint32_t colourType = 0;
    const Seen seen = readPng(readFile(dir / "out.png"), &colourType);
    EXPECT_EQ(colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(seen[1][0], (Bgra{pixelByte(0, 0, 0), pixelByte(0, 0, 1), pixelByte(0, 0, 2), 255}));
}

struct JpegCase {
    const char* name;
    int subsampling;
};
void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class JpegInputs : public testing::TestWithParam<JpegCase> {};

// A JPEG is compared with what the decoder itself makes of the same file,
// which takes the codec's error out of the comparison.
TEST_P(JpegInputs, SliceAndJoinGiveTheDecodersPixels) {
    const int width = 21, height = 13;
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(x * 12), std::uint8_t(y * 19), std::uint8_t((x * y) % 256)});
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, GetParam().subsampling, 85,
                          0), 0);
    const Bytes file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(compressor);

    tjhandle decompressor = tjInitDecompress();
    Bytes bgr(std::size_t(width) * height * 3);
    ASSERT_EQ(tjDecompress2(decompressor, file.data(), size, bgr.data(), width, width * 3, height, TJPF_BGR, 0), 0);
    tjDestroy(decompressor);

    ScratchDir dir;
    const Decoded joined = sliceAndJoin(dir, "photo.jpg", file);
    ASSERT_EQ(joined.width, width);
    ASSERT_EQ(joined.rows, height);
    EXPECT_TRUE(joined.topDown);
    EXPECT_EQ(joined.bitCount, 24);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                differing += joined.at(x, y, ch) != bgr[std::size_t((y * width + x) * 3 + ch)];
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, JpegInputs,
                         testing::Values(JpegCase{"colour420", TJSAMP_420}, JpegCase{"colour444", TJSAMP_444},
                                         JpegCase{"grey", TJSAMP_GRAY}),
                         [](const testing::TestParamInfo<JpegCase>& p) { return p.param.name; });

#else

TEST(CliInputs, PngAndJpeg) { GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)"; }

#endif

}  // namespace
