// What the tool says when something is wrong, line for line and status for
// status; what it does with folders of pieces; --quiet and the progress
// display.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/spawn_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

// The status table as the tool documents it.
constexpr int kFailed = 1, kBadHeaders = 2, kNotPicture = 3, kCompression = 4, kBitDepth = 5, kNoCodecs = 6,
              kUsage = 64;

struct MessageCase {
    const char* name;
    std::function<void(const ScratchDir&)> setUp;  // beyond src.bmp (8 x 6) and an empty out/
    std::vector<std::string> args;
    int status;
    std::string err;  // all of standard error
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

void nothing(const ScratchDir&) {}

void threePieces(const ScratchDir& dir) {
    makeDir(dir / "p");
    for (const char* name : {"piece_0_0.bmp", "piece_0_1.bmp", "piece_1_0.bmp"}) writeFile(dir / ("p/" + std::string(name)), makeBmp({2, 2, 24}));
}

void onePiece(const ScratchDir& dir) {
    makeDir(dir / "p");
    writeFile(dir / "p/piece_0_0.bmp", makeBmp({2, 2, 24}));
}

Bytes spoilt(Shape shape, const std::function<void(Bytes&)>& spoil) {
    Bytes b = makeBmp(shape);
    spoil(b);
    return b;
}

const char* const kCannotRead = ", which bmpgrid cannot read; save it as a 24-bit BMP or a PNG and slice that\n";

class CliMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(CliMessages, OneLineNamingTheFileAndTheReason) {
    const MessageCase& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    makeDir(dir / "out");
    tc.setUp(dir);
    const ToolRun run = runTool(tc.args, dir.path);
    EXPECT_EQ(run.status, tc.status) << run.err;
    EXPECT_EQ(run.err, tc.err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliMessages,
    testing::Values(
        MessageCase{"sourceMissing", nothing, {"slice", "x.bmp", "2", "2", "out"}, kFailed,
                    "bmpgrid: cannot open 'x.bmp': No such file or directory\n"},
        MessageCase{"sourceIsAFolder", nothing, {"slice", "out", "2", "2", "out"}, kFailed,
                    "bmpgrid: cannot read 'out': Is a directory\n"},
        MessageCase{"joinOutputInMissingFolder", onePiece, {"join", "p", "1", "1", "none/j.bmp"}, kFailed,
                    "bmpgrid: cannot create 'none/j.bmp': No such file or directory\n"},
        MessageCase{"joinOutputIsAFolder", onePiece, {"join", "p", "1", "1", "out"}, kFailed,
                    "bmpgrid: cannot create 'out': Is a directory\n"},
        MessageCase{"slicedIntoAFile", nothing, {"slice", "src.bmp", "1", "1", "src.bmp"}, kFailed,
                    "bmpgrid: cannot put pieces into 'src.bmp': Not a directory\n"},
        MessageCase{"notAPicture", [](const ScratchDir& d) { writeText(d / "notes.txt", "hello, pieces\n"); },
                    {"slice", "notes.txt", "1", "1", "out"}, kNotPicture,
                    "bmpgrid: 'notes.txt' is not a picture bmpgrid reads (BMP, PNG or JPEG)\n"},
        MessageCase{"emptyFile", [](const ScratchDir& d) { writeText(d / "empty.bmp", ""); },
                    {"slice", "empty.bmp", "1", "1", "out"}, kNotPicture,
                    "bmpgrid: 'empty.bmp' is not a picture bmpgrid reads (BMP, PNG or JPEG)\n"},
        MessageCase{"headersCutShort",
                    [](const ScratchDir& d) { writeFile(d / "short.bmp", spoilt({}, [](Bytes& b) { b.resize(30); })); },
                    {"slice", "short.bmp", "1", "1", "out"}, kBadHeaders,
                    "bmpgrid: 'short.bmp' is cut short: its BMP headers are incomplete\n"},
        MessageCase{"twoBitsPerPixel", [](const ScratchDir& d) { writeFile(d / "two.bmp", makeBmp({8, 6, 2})); },
                    {"slice", "two.bmp", "1", "1", "out"}, kBitDepth,
                    std::string("bmpgrid: 'two.bmp' is a BMP with 2 bits per pixel, compression 0 (none) and a 40-byte "
                                "header") + kCannotRead},
        MessageCase{"embeddedJpeg",
                    [](const ScratchDir& d) {
                        writeFile(d / "jpeg.bmp", spoilt({8, 6, 24, false, 124}, [](Bytes& b) { put32(b, 30, 4); }));
                    },
                    {"slice", "jpeg.bmp", "1", "1", "out"}, kCompression,
                    std::string("bmpgrid: 'jpeg.bmp' is a BMP with 24 bits per pixel, compression 4 (embedded JPEG) "
                                "and a 124-byte header") + kCannotRead},
        MessageCase{"masksWithGaps",
                    [](const ScratchDir& d) {
                        writeFile(d / "gaps.bmp", spoilt({8, 6, 32, false, 124}, [](Bytes& b) {
                                      put32(b, 30, 3);
                                      put32(b, 54, 0x00F0F000);  // red: two runs of bits
                                      put32(b, 58, 0x0000000F);
                                      put32(b, 62, 0x00000F00);
                                  }));
                    },
                    {"slice", "gaps.bmp", "1", "1", "out"}, kCompression,
                    std::string("bmpgrid: 'gaps.bmp' is a BMP with 32 bits per pixel, compression 3 (bit fields) and a "
                                "124-byte header whose bit-field masks are not runs of bits") + kCannotRead},
        MessageCase{"paletteRowsCutShort",
                    [](const ScratchDir& d) { writeFile(d / "cut.bmp", spoilt({8, 6, 8}, [](Bytes& b) { b.resize(70); })); },
                    {"slice", "cut.bmp", "1", "1", "out"}, kFailed,
                    "bmpgrid: 'cut.bmp' is cut short: its pixel rows end early\n"},
        MessageCase{"tiltBelowRange", onePiece, {"join", "p", "1", "1", "j.bmp", "--tilt", "-10"}, kUsage,
                    "bmpgrid: --tilt takes 0 to 90 degrees, not '-10' (see 'bmpgrid join --help')\n"},
        MessageCase{"tiltAboveRange", onePiece, {"join", "p", "1", "1", "j.bmp", "--tilt", "400"}, kUsage,
                    "bmpgrid: --tilt takes 0 to 90 degrees, not '400' (see 'bmpgrid join --help')\n"},
        MessageCase{"seedWithoutTilt", onePiece, {"join", "p", "1", "1", "j.bmp", "--seed", "3"}, kUsage,
                    "bmpgrid: --seed needs --tilt: a straight join has no angles to repeat (see 'bmpgrid join --help')\n"},
        MessageCase{"joinThreeArguments", onePiece, {"join", "p", "1", "j.bmp"}, kUsage,
                    "bmpgrid: expected PIECES [COLUMNS ROWS] OUTPUT (see 'bmpgrid join --help')\n"},
        MessageCase{"raggedSet", threePieces, {"join", "p", "j.bmp"}, kFailed,
                    "bmpgrid: the pieces in 'p' do not fill a 2x2 grid: missing piece_1_1.bmp\n"},
        MessageCase{"raggedSetListsTenAndCounts",
                    [](const ScratchDir& d) {
                        makeDir(d / "p");
                        writeFile(d / "p/piece_0_0.bmp", makeBmp({2, 2, 24}));
                        writeFile(d / "p/piece_2_4.bmp", makeBmp({2, 2, 24}));
                    },
                    {"join", "p", "j.bmp"}, kFailed,
                    "bmpgrid: the pieces in 'p' do not fill a 5x3 grid: missing piece_0_1.bmp, piece_0_2.bmp, "
                    "piece_0_3.bmp, piece_0_4.bmp, piece_1_0.bmp, piece_1_1.bmp, piece_1_2.bmp, piece_1_3.bmp, "
                    "piece_1_4.bmp, piece_2_0.bmp and 3 more\n"},
        MessageCase{"noPieces", nothing, {"join", "out", "j.bmp"}, kFailed,
                    "bmpgrid: 'out' holds no piece_<row>_<column> files (.bmp, .png, .jpg or .jpeg)\n"},
        MessageCase{"noPiecesUnderAPrefix", threePieces, {"join", "p/tile", "j.bmp"}, kFailed,
                    "bmpgrid: no piece files 'p/tilepiece_<row>_<column>' exist (.bmp, .png, .jpg or .jpeg)\n"},
        // A library line that names no file is followed by one that names
        // the user's picture (not the private copy of a decoded one).
        MessageCase{"gridLargerThanADecodedPicture",
                    [](const ScratchDir& d) { writeFile(d / "pal.bmp", makeBmp({3, 2, 8, false, 40, 256})); },
                    {"slice", "pal.bmp", "4", "1", "out"}, kFailed,
                    "Error: grid 4x1 is larger than image 3x2\n"
                    "bmpgrid: cannot slice 'pal.bmp': grid 4x1 is larger than image 3x2\n"},
        MessageCase{"pixelDataCutShort",
                    [](const ScratchDir& d) {
                        Bytes b = makeBmp({8, 6, 24});
                        b.resize(100);
                        writeFile(d / "short.bmp", b);
                    },
                    {"slice", "short.bmp", "2", "2", "out"}, kFailed,
                    "Error: failed to read pixel data\n"
                    "bmpgrid: cannot slice 'short.bmp': it ends after 100 of the 198 bytes its headers claim\n"},
        // The library's line stays; the tool's says which file and why.
        MessageCase{"libraryLineAndWhy", threePieces, {"join", "p", "2", "2", "j.bmp"}, kFailed,
                    "Error: cannot read 'p/piece_1_1.bmp'\n"
                    "bmpgrid: cannot join 'p' into 'j.bmp': 'p/piece_1_1.bmp': No such file or directory\n"},
        MessageCase{"pieceNamesThatAreNotPieces",
                    [](const ScratchDir& d) {
                        makeDir(d / "p");
                        for (const char* name : {"piece_01_0.bmp", "piece_0_0.bmp~", "piece_-1_0.bmp", "xpiece_0_0.bmp"})
                            writeFile(d / ("p/" + std::string(name)), makeBmp({2, 2, 24}));
                    },
                    {"join", "p", "j.bmp"}, kFailed, "bmpgrid: 'p' holds no piece_<row>_<column> files (.bmp, .png, .jpg or .jpeg)\n"}),
    [](const testing::TestParamInfo<MessageCase>& p) { return p.param.name; });

#if BMPGRID_IMAGE_CODECS
TEST(CliCodecMessages, DamagedPngNamesTheFileAndTheCodecsReason) {
    ScratchDir dir;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    writeFile(dir / "bad.png", png);
    const ToolRun run = runTool({"slice", "bad.png", "1", "1", "out"}, dir.path);
    EXPECT_EQ(run.status, kFailed);
    EXPECT_EQ(run.err.rfind("bmpgrid: 'bad.png' is not a readable PNG: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}
#else
TEST(CliCodecMessages, PngNeedsABuildWithTheCodecs) {
    ScratchDir dir;
    writeFile(dir / "a.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    writeFile(dir / "piece_0_0.bmp", makeBmp({2, 2, 24}));
    const ToolRun in = runTool({"slice", "a.png", "1", "1", "out"}, dir.path);
    EXPECT_EQ(in.status, kNoCodecs);
    EXPECT_EQ(in.err, "bmpgrid: 'a.png' is a PNG file, and this bmpgrid was built without the image codecs; convert it "
                      "to BMP, or build bmpgrid with -DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg)\n");
    const ToolRun out = runTool({"join", ".", "1", "1", "j.png"}, dir.path);
    EXPECT_EQ(out.status, kNoCodecs);
    EXPECT_EQ(out.err, "bmpgrid: cannot write 'j.png': this bmpgrid was built without the image codecs; write a .bmp, "
                       "or build bmpgrid with -DBMPGRID_IMAGE_CODECS=ON (libspng and libjpeg)\n");
    EXPECT_FALSE(fileExists(dir / "j.png"));
}
#endif

// The statuses as --help lists them: each a different number.
TEST(CliStatuses, HelpDocumentsTheTable) {
    ScratchDir dir;
    const ToolRun help = runTool({"--help"}, dir.path);
    for (const char* line : {"  0   done\n", "  1   a file cannot be opened, read, created or written", "  2   a picture's headers are cut short\n",
                             "  3   not a BMP, PNG or JPEG file\n", "  4   a BMP compression bmpgrid cannot read\n",
                             "  5   a BMP bit depth bmpgrid cannot read\n", "  6   PNG or JPEG in a build without the image codecs\n",
                             "  64  usage error"})
        EXPECT_TRUE(contains(help.out, line)) << line;
}

// ---- folders of pieces ----

TEST(CliFolders, SliceCreatesTheFolderWithItsParents) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    const ToolRun run = runTool({"slice", "src.bmp", "2", "2", "a/b/c"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The slicer writes a bottom-up source's bottom strip first.
    EXPECT_EQ(run.out.rfind("Created the folder 'a/b/c'\nWritten: a/b/c/piece_1_0.bmp (4x3)\n", 0), 0u) << run.out;
    EXPECT_EQ(listDir(dir / "a/b/c").size(), 4u);
}

TEST(CliFolders, StalePiecesAreCountedAndCleanRemovesOnlyPieces) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "4", "3", "out"}, dir.path).status, 0);
    const ToolRun again = runTool({"slice", "src.bmp", "2", "2", "out"}, dir.path);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "bmpgrid: warning: 'out' also holds 8 piece files of an earlier slice that this 2x2 grid did "
                         "not replace; --clean removes them before slicing\n");
    EXPECT_EQ(listDir(dir / "out").size(), 12u);

    // Names that only look like pieces stay, and so does a sub-folder.
    const std::vector<std::string> others = {"notes.txt", "piece_01_0.bmp", "piece_0_0.bmp.bak", "xpiece_0_0.bmp"};
    for (const std::string& name : others) writeText(dir / ("out/" + name), "keep");
    makeDir(dir / "out/piece_9_9.bmp");
    const ToolRun clean = runTool({"slice", "--clean", "src.bmp", "2", "2", "out"}, dir.path);
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out.rfind("Removed 12 pieces of an earlier slice from 'out'\n", 0), 0u) << clean.out;
    EXPECT_EQ(listDir(dir / "out"),
              (std::vector<std::string>{"notes.txt", "piece_01_0.bmp", "piece_0_0.bmp", "piece_0_0.bmp.bak", "piece_0_1.bmp",
                                        "piece_1_0.bmp", "piece_1_1.bmp", "piece_9_9.bmp", "xpiece_0_0.bmp"}));
    for (const std::string& name : others) EXPECT_EQ(readFile(dir / ("out/" + name)), (Bytes{'k', 'e', 'e', 'p'}));
}

// Pieces of every format the tool writes or reads (.bmp, .png, .jpg,
// .jpeg) count alike: --clean removes them all, so that no old PNG piece is
// left for a join to meet beside a new BMP one; a slice warns of those it
// leaves, outside its grid or in another format; a join counts them
// outside its grid.
struct PieceFolderCase {
    const char* name;
    std::vector<std::string> earlier;  // in out/: the .bmp ones 4 x 3 pieces, the others only named so
    std::vector<std::string> args;
    std::string out;  // the start of standard output
    std::string err;
    std::vector<std::string> after;  // out/ afterwards
    bool needsCodecs;
};

void PrintTo(const PieceFolderCase& c, std::ostream* os) { *os << c.name; }

class CliPieceFolder : public testing::TestWithParam<PieceFolderCase> {};

TEST_P(CliPieceFolder, EveryPieceFormatCounts) {
    const PieceFolderCase& tc = GetParam();
#if !BMPGRID_IMAGE_CODECS
    if (tc.needsCodecs) GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)";
#endif
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    makeDir(dir / "out");
    for (const std::string& name : tc.earlier) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0)
            writeFile(dir / ("out/" + name), makeBmp({4, 3, 24}));
        else
            writeText(dir / ("out/" + name), "keep");
    }
    const ToolRun run = runTool(tc.args, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(tc.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, tc.err);
    EXPECT_EQ(listDir(dir / "out"), tc.after);
}

const std::vector<std::string> kBmpGrid = {"piece_0_0.bmp", "piece_0_1.bmp", "piece_1_0.bmp", "piece_1_1.bmp"};

std::vector<std::string> with(std::vector<std::string> names, const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPieceFolder,
    testing::Values(
        PieceFolderCase{"cleanRemovesEveryFormat",
                        {"piece_0_0.bmp", "piece_0_0.png", "piece_1_1.jpg", "piece_0_1.jpeg", "piece_3_2.png",
                         "notes.png", "piece_0_0.png.bak", "piece_01_0.png", "xpiece_0_0.jpg", "piece_0_0.gif"},
                        {"slice", "--clean", "src.bmp", "2", "2", "out"},
                        "Removed 5 pieces of an earlier slice from 'out'\n",
                        "",
                        with(kBmpGrid, {"notes.png", "piece_01_0.png", "piece_0_0.gif", "piece_0_0.png.bak",
                                        "xpiece_0_0.jpg"}),
                        false},
        // Endings count in any case, as a join reads them; a picture in a
        // format bmpgrid does not read stays.
        PieceFolderCase{"cleanRemovesEveryCase",
                        {"piece_0_0.BMP", "piece_0_1.Png", "piece_1_0.JPG", "piece_1_1.jpeG", "piece_0_0.tif"},
                        {"slice", "--clean", "src.bmp", "2", "2", "out"},
                        "Removed 4 pieces of an earlier slice from 'out'\n",
                        "",
                        with(kBmpGrid, {"piece_0_0.tif"}),
                        false},
        PieceFolderCase{"staleInAnyCaseIsCounted",
                        {"piece_0_0.PNG", "piece_2_1.Bmp", "piece_0_1.tif"},
                        {"slice", "src.bmp", "2", "2", "out"},
                        "Written: out/piece_1_0.bmp",
                        "bmpgrid: warning: 'out' also holds 2 piece files of an earlier slice that this 2x2 grid did "
                        "not replace; --clean removes them before slicing\n",
                        with(kBmpGrid, {"piece_0_0.PNG", "piece_2_1.Bmp", "piece_0_1.tif"}),
                        false},
        PieceFolderCase{"staleInAnotherFormatIsCounted",
                        {"piece_0_0.png", "piece_0_1.png", "piece_1_0.jpg", "piece_1_1.jpeg", "piece_2_0.bmp"},
                        {"slice", "src.bmp", "2", "2", "out"},
                        "Written: out/piece_1_0.bmp",
                        "bmpgrid: warning: 'out' also holds 5 piece files of an earlier slice that this 2x2 grid did "
                        "not replace; --clean removes them before slicing\n",
                        with(kBmpGrid, {"piece_0_0.png", "piece_0_1.png", "piece_1_0.jpg", "piece_1_1.jpeg",
                                        "piece_2_0.bmp"}),
                        false},
        PieceFolderCase{"pngSliceLeavesTheBmpPieces",
                        kBmpGrid,
                        {"slice", "src.bmp", "2", "2", "out", "--format", "png"},
                        "Written: out/piece_1_0.png",
                        "bmpgrid: warning: 'out' also holds 4 piece files of an earlier slice that this 2x2 grid did "
                        "not replace; --clean removes them before slicing\n",
                        with(kBmpGrid, {"piece_0_0.png", "piece_0_1.png", "piece_1_0.png", "piece_1_1.png"}),
                        true},
        // Backups and editors' copies of pieces are the user's files, not
        // pieces: a slice does not count them stale, a join works no grid
        // out from them.
        PieceFolderCase{"backupsAreNoStalePieces",
                        with(kBmpGrid, {"piece_0_0.bmp.bak", "piece_1_1.png~", "piece_0_1.jpg.orig",
                                        "piece_2_2.bmp.bak"}),
                        {"slice", "src.bmp", "2", "2", "out"},
                        "Written: out/piece_1_0.bmp",
                        "",
                        with(kBmpGrid, {"piece_0_0.bmp.bak", "piece_1_1.png~", "piece_0_1.jpg.orig",
                                        "piece_2_2.bmp.bak"}),
                        false},
        PieceFolderCase{"backupsMakeNoGrid",
                        with(kBmpGrid, {"piece_2_2.bmp.bak", "piece_0_3.jpeg.old"}),
                        {"join", "out", "j.bmp"},
                        "Reconstructing 8x6 image from 2x2 grid...\n",
                        "",
                        with(kBmpGrid, {"piece_2_2.bmp.bak", "piece_0_3.jpeg.old"}),
                        false},
        PieceFolderCase{"joinCountsEveryFormatOutside",
                        with(kBmpGrid, {"piece_2_0.png", "piece_0_2.jpeg", "piece_2_2.jpg"}),
                        {"join", "out", "2", "2", "j.bmp"},
                        "Reconstructing 8x6 image from 2x2 grid...\n",
                        "bmpgrid: warning: 'out' also holds 3 piece files outside this 2x2 grid, left out of 'j.bmp'\n",
                        with(kBmpGrid, {"piece_2_0.png", "piece_0_2.jpeg", "piece_2_2.jpg"}),
                        false}),
    [](const testing::TestParamInfo<PieceFolderCase>& p) { return p.param.name; });

// A slice that is refused, whatever for, has made no folder and removed no
// piece: the source and the grid are checked first.
struct RefusedSliceCase {
    const char* name;
    std::vector<std::string> args;  // each slicing into "new" or, with --clean, into "old"
    int status;
};

void PrintTo(const RefusedSliceCase& c, std::ostream* os) { *os << c.name; }

class CliRefusedSlice : public testing::TestWithParam<RefusedSliceCase> {};

TEST_P(CliRefusedSlice, MakesAndRemovesNothing) {
    const RefusedSliceCase& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    writeText(dir / "notes.txt", "not a picture");
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "old"}, dir.path).status, 0);
    const ToolRun run = runTool(tc.args, dir.path);
    EXPECT_EQ(run.status, tc.status) << run.err;
    EXPECT_TRUE(oneFailure(run.err)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fileExists(dir / "new"));
    EXPECT_EQ(listDir(dir / "old").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliRefusedSlice,
    testing::Values(RefusedSliceCase{"noColumns", {"slice", "src.bmp", "0", "2", "new/a"}, kUsage},
                    RefusedSliceCase{"noColumnsClean", {"slice", "--clean", "src.bmp", "0", "2", "old"}, kUsage},
                    RefusedSliceCase{"gridWiderThanThePicture", {"slice", "src.bmp", "9", "2", "new"}, kFailed},
                    RefusedSliceCase{"gridTallerThanThePictureClean", {"slice", "--clean", "src.bmp", "2", "7", "old"}, kFailed},
                    RefusedSliceCase{"sourceMissing", {"slice", "none.bmp", "2", "2", "new"}, kFailed},
                    RefusedSliceCase{"sourceMissingClean", {"slice", "--clean", "none.bmp", "2", "2", "old"}, kFailed},
                    RefusedSliceCase{"notAPictureClean", {"slice", "--clean", "notes.txt", "1", "1", "old"}, kNotPicture}),
    [](const testing::TestParamInfo<RefusedSliceCase>& p) { return p.param.name; });

#ifndef _WIN32
// Slices with --clean run side by side into one folder: each finds pieces
// that another has removed already, which is what it wanted.
TEST(CliFolders, CleanSlicesSideBySide) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({40, 30, 24}));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "10", "10", "p"}, dir.path).status, 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 6; ++i)
            children.push_back(spawnTool({"slice", "--clean", "-q", "src.bmp", "5", "5", "p"}, dir.path, [] {
                const int devNull = open("/dev/null", O_WRONLY);
                if (devNull < 0 || dup2(devNull, 1) < 0) _exit(127);
            }));
        for (const pid_t child : children) {
            const int wstatus = waitTool(child);
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "round " << round;
        }
    }
}
#endif

TEST(CliFolders, JoinWorksTheGridOutFromThePieceNames) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({11, 7, 32}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "4", "3", "p"}, dir.path).status, 0);
    const ToolRun inferred = runTool({"join", "p", "a.bmp"}, dir.path);
    ASSERT_EQ(inferred.status, 0) << inferred.err;
    EXPECT_TRUE(contains(inferred.out, "Reconstructing 11x7 image from 4x3 grid...\n")) << inferred.out;
    ASSERT_EQ(runTool({"join", "p", "4", "3", "b.bmp"}, dir.path).status, 0);
    EXPECT_EQ(readFile(dir / "a.bmp"), readFile(dir / "b.bmp"));
    // A prefix names the folder and the start of the names.
    ASSERT_EQ(runTool({"join", "p/", "c.bmp"}, dir.path).status, 0);
    EXPECT_EQ(readFile(dir / "a.bmp"), readFile(dir / "c.bmp"));
}

TEST(CliFolders, JoinWarnsOfPiecesOutsideTheGrid) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "4", "3", "p"}, dir.path).status, 0);
    const ToolRun run = runTool({"join", "p", "2", "2", "j.bmp"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "bmpgrid: warning: 'p' also holds 8 piece files outside this 2x2 grid, left out of 'j.bmp'\n");
}

// Pieces of two slices in one folder: a 2 x 2 slice of a 10 x 6 picture
// written over part of a 4 x 3 slice of a 12 x 9 one. The join still runs.
TEST(CliFolders, JoinWarnsOfPiecesThatDoNotBelongTogether) {
    ScratchDir dir;
    // Top-down sources, so that the second slice's pieces are the top
    // rows of the grid in the files' own order too.
    writeFile(dir / "a.bmp", makeBmp({10, 6, 24, true}));
    writeFile(dir / "b.bmp", makeBmp({12, 9, 24, true}));
    ASSERT_EQ(runTool({"slice", "b.bmp", "4", "3", "p"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"slice", "a.bmp", "2", "2", "p"}, dir.path).status, 0);
    const ToolRun run = runTool({"join", "p", "j.bmp"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "bmpgrid: warning: 2 pieces are smaller than their cells, which stay partly white in 'j.bmp': "
              "p/piece_2_0.bmp (3x3 in a cell of 5x3), p/piece_2_1.bmp (3x3 in a cell of 5x3)\n"
              "bmpgrid: warning: the pieces in 'p' are not the cells of one slice of a 16x9 picture: p/piece_0_0.bmp is "
              "5 pixels wide (a slice gives 4), p/piece_0_1.bmp is 5 pixels wide (a slice gives 4), p/piece_0_2.bmp is 3 "
              "pixels wide (a slice gives 4), p/piece_0_3.bmp is 3 pixels wide (a slice gives 4)\n");
    EXPECT_EQ(decode(readFile(dir / "j.bmp")).width, 16);
    // One piece of the upper strip re-saved smaller: its cell keeps the
    // slice's size.
    makeDir(dir / "q");
    writeFile(dir / "q/piece_0_0.bmp", makeBmp({4, 3, 24}));
    writeFile(dir / "q/piece_0_1.bmp", makeBmp({3, 3, 24}));
    writeFile(dir / "q/piece_1_0.bmp", makeBmp({4, 3, 24}));
    writeFile(dir / "q/piece_1_1.bmp", makeBmp({4, 3, 24}));
    const ToolRun one = runTool({"join", "q", "k.bmp"}, dir.path);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.err, "bmpgrid: warning: a piece is smaller than its cell, which stays partly white in 'k.bmp': "
                       "q/piece_0_1.bmp (3x3 in a cell of 4x3)\n");
}

// A failed join leaves an existing output as it was and no file of its own.
TEST(CliFolders, FailedJoinLeavesTheOutputWhole) {
    for (const std::string output : {"j.bmp", "j.png"}) {
        SCOPED_TRACE(output);
        ScratchDir dir;
        threePieces(dir);
        writeText(dir / output, "the earlier picture");
        const ToolRun run = runTool({"join", "p", "2", "2", output}, dir.path);
        EXPECT_NE(run.status, 0);
        const Bytes kept = readFile(dir / output);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier picture");
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{output, "p"}));
    }
}

// A join that cannot write its picture (a file-size limit stands in for a
// full disk) leaves the earlier picture whole and no file of its own.
TEST(CliFolders, WriteFailureLeavesTheOutputWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "limits a child process's file size with setrlimit()";
#else
#if BMPGRID_IMAGE_CODECS
    const std::vector<std::string> outputs = {"j.bmp", "j.png"};
#else
    const std::vector<std::string> outputs = {"j.bmp"};  // a PNG needs the codecs
#endif
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        ScratchDir dir, temporary, capture;
        writeFile(dir / "src.bmp", makeBmp({64, 64, 24}));
        ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
        writeText(dir / output, "the earlier picture");
        const std::string errFile = capture / "err";
        const std::string tmpdir = temporary.path;
        const pid_t pid = spawnTool({"join", "-q", "p", "2", "2", output}, dir.path, [&] {
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int devNull = open("/dev/null", O_WRONLY);
            if (err < 0 || devNull < 0 || dup2(err, 2) < 0 || dup2(devNull, 1) < 0) _exit(127);
            setenv("TMPDIR", tmpdir.c_str(), 1);
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
            const rlimit limit{4096, 4096};  // the joined picture takes 12 342 bytes
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        });
        const int wstatus = waitTool(pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 1);
        const Bytes err = readFile(errFile);
        EXPECT_TRUE(oneFailure(std::string(err.begin(), err.end()))) << std::string(err.begin(), err.end());
        const Bytes kept = readFile(dir / output);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier picture");
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{output, "p", "src.bmp"}));
        EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    }
#endif
}

TEST(CliFolders, JoinReplacesAnExistingOutputWhole) {
    ScratchDir dir;
    onePiece(dir);
    writeText(dir / "j.bmp", "the earlier picture");
    ASSERT_EQ(runTool({"join", "p", "1", "1", "j.bmp"}, dir.path).status, 0);
    EXPECT_EQ(decode(readFile(dir / "j.bmp")).width, 2);
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"j.bmp", "p"}));
}

// ---- quiet and progress ----

// Only warnings and errors stay; the seed moves to standard error, so that
// a quiet tilted join can still be repeated.
TEST(CliQuiet, LeavesOnlyWarningsAndErrors) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "4", "3", "p"}, dir.path).status, 0);
    const ToolRun slice = runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path);
    EXPECT_EQ(slice.status, 0);
    EXPECT_EQ(slice.out, "");
    EXPECT_EQ(slice.err, "bmpgrid: warning: 'p' also holds 8 piece files of an earlier slice that this 2x2 grid did "
                         "not replace; --clean removes them before slicing\n");
    const ToolRun created = runTool({"--quiet", "slice", "--clean", "src.bmp", "2", "2", "q/r"}, dir.path);
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.out + created.err, "");
    EXPECT_EQ(listDir(dir / "q/r").size(), 4u);
    const ToolRun cleaned = runTool({"slice", "--clean", "--quiet", "src.bmp", "2", "2", "p"}, dir.path);
    EXPECT_EQ(cleaned.status, 0);
    EXPECT_EQ(cleaned.out + cleaned.err, "");
    EXPECT_EQ(listDir(dir / "p").size(), 4u);
    const ToolRun join = runTool({"join", "p", "2", "2", "j.bmp", "--quiet", "--tilt", "5", "--seed", "1"}, dir.path);
    EXPECT_EQ(join.status, 0);
    EXPECT_EQ(join.out, "");
    EXPECT_EQ(join.err, "Seed: 1 (repeat with --seed 1)\n");
    // Errors stay.
    const ToolRun failed = runTool({"join", "--quiet", "p", "3", "2", "k.bmp"}, dir.path);
    EXPECT_EQ(failed.status, 1);
    // The joiner reads a bottom-up grid from its bottom strip.
    EXPECT_EQ(failed.err, "Error: cannot read 'p/piece_1_2.bmp'\n"
                          "bmpgrid: cannot join 'p' into 'k.bmp': 'p/piece_1_2.bmp': No such file or directory\n");
}

// Long work into a file or a pipe gets no progress display.
TEST(CliProgress, NeverInAFile) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({24, 20, 24}));
    const ToolRun run = runTool({"slice", "src.bmp", "12", "10", "p"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.out, "Written: p/piece_9_11.bmp (2x2)\n"));
}

#ifndef _WIN32
// Runs the tool with standard error on a pseudo-terminal and standard output
// into a file; returns what the terminal showed.
std::string onTerminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& outFile,
                       int* status) {
    // forkpty() makes the terminal and the child that becomes the tool.
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, 1) < 0) _exit(127);
        execTool(args, cwd);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone
        shown.append(buffer, std::size_t(got));
    }
    const int wstatus = waitTool(pid);
    close(master);
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return shown;
}
#endif

#ifndef _WIN32
// Runs the tool with standard output and error on a pseudo-terminal, as a
// user at a terminal does; once the terminal shows `holdAfter`, stops the
// tool for half a second, as a slow disk or a large piece would, and lets
// it go on. Returns what the terminal showed.
std::string heldOnTerminal(const std::vector<std::string>& args, const std::string& cwd, const std::string& holdAfter,
                           int* status) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) execTool(args, cwd);
    std::string shown;
    char buffer[4096];
    bool held = false;
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has gone
        shown.append(buffer, std::size_t(got));
        if (!held && contains(shown, holdAfter)) {
            held = true;
            kill(pid, SIGSTOP);
            usleep(500000);
            kill(pid, SIGCONT);
        }
    }
    const int wstatus = waitTool(pid);
    close(master);
    *status = held && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return shown;
}

// The blank that ends a progress line of `text`'s width.
std::string blankOf(const std::string& text) { return "\r" + std::string(text.size(), ' ') + "\r"; }
#endif

// Work of a few pieces that lasts gets a count too, once it has lasted a
// quarter of a second: the joiner's pieces, and the encoding of PNG pieces
// by rows. Lines printed meanwhile start at the start of a line, and the
// count is cleared at the end.
TEST(CliProgress, LongWorkOfAFewPiecesIsCounted) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a pseudo-terminal, which this test makes with forkpty()";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4000, 3000, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "1", "8", "p"}, dir.path).status, 0);
    struct Held {
        std::vector<std::string> args;
        std::string holdAfter, counted, last;
        bool needsCodecs;
    };
    // Each is held after its first piece's line, with most of its work
    // still to do: a tilted join prints every line before it draws, and
    // eight PNG pieces take a while to encode (the bottom-up source's
    // first piece is the bottom one, piece_7_0).
    const Held cases[] = {
        {{"join", "p", "joined.bmp", "--tilt", "3", "--seed", "1"}, "Placed: p/piece_0_0.bmp", "of 8 pieces",
         "bmpgrid: 8 of 8 pieces", false},
        {{"slice", "src.bmp", "1", "8", "q", "--format", "png"}, "Written: q/piece_7_0.png",
         "bmpgrid: encoding the pieces: ", "", true},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.holdAfter);
#if !BMPGRID_IMAGE_CODECS
        if (c.needsCodecs) continue;
#endif
        int status = -1;
        const std::string shown = heldOnTerminal(c.args, dir.path, c.holdAfter, &status);
        ASSERT_EQ(status, 0) << shown;
        if (!contains(shown, "\r" + (c.last.empty() ? c.counted : "bmpgrid: ")) || !contains(shown, c.counted)) {
            ADD_FAILURE() << "no count shown: " << shown;
            continue;
        }
        // Every line of the work starts a line of the terminal.
        const std::string line = c.holdAfter.substr(0, 8);
        std::size_t lines = 0;
        for (std::size_t at = shown.find(line); at != std::string::npos; at = shown.find(line, at + 1), ++lines) {
            const std::size_t start = line[0] == 'P' ? at - 2 : at;  // "  Placed: "
            ASSERT_GT(start, 0u);
            EXPECT_TRUE(shown[start - 1] == '\n' || shown[start - 1] == '\r') << shown.substr(start - 1, 40);
        }
        EXPECT_EQ(lines, 8u) << shown;
        // The last thing shown blanks the count.
        if (!c.last.empty()) {
            const std::string blank = blankOf(c.last);
            ASSERT_GE(shown.size(), blank.size());
            EXPECT_EQ(shown.substr(shown.size() - blank.size()), blank) << shown;
        }
    }
#endif
}

TEST(CliProgress, OnATerminalUpdatesInPlaceAndIsCleared) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a pseudo-terminal, which this test makes with forkpty()";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({24, 20, 24}));
    int status = -1;
    const std::string shown = onTerminal({"slice", "src.bmp", "12", "10", "p"}, dir.path, dir / "out.txt", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(contains(shown, "\rbmpgrid: 0 of 120 pieces")) << shown;
    EXPECT_TRUE(contains(shown, "\rbmpgrid: 120 of 120 pieces")) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;  // all in one line, updated in place
    // The last thing written blanks the line and returns to its start.
    const std::string blank = "\r" + std::string(std::string("bmpgrid: 120 of 120 pieces").size(), ' ') + "\r";
    ASSERT_GE(shown.size(), blank.size());
    EXPECT_EQ(shown.substr(shown.size() - blank.size()), blank);
    // Standard output is untouched by it.
    const Bytes out = readFile(dir / "out.txt");
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 121) << text;  // the folder line and 120 pieces

    // Short work shows nothing.
    const std::string shortWork = onTerminal({"slice", "src.bmp", "2", "2", "q"}, dir.path, dir / "out2.txt", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shortWork, "");
#endif
}

}  // namespace
