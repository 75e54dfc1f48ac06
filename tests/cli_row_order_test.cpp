// Pieces are named by the picture: piece_0_<c> is its top strip whatever row
// order the source stores, whatever format the pieces take, and a join puts
// every piece back where the slice cut it, also when other programs saved
// some or all pieces again in the other row order or another format.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
#include <spng.h>

#include "support/codec_fixture.h"
#endif
#include "support/run_tool.h"
#include "support/test_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/spawn_tool.h"
#endif

namespace {

using namespace fixture;

// A picture as a viewer shows it: rows from the top, 3 bytes a pixel
// (blue, green, red).
struct View {
    int width = 0;
    int height = 0;
    Bytes pixels;
    bool operator==(const View& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
};

View makeView(int width, int height) {
    View v{width, height, Bytes(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                v.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(ch)] =
                    pixelByte(x, y, ch);
    return v;
}

View cell(const View& v, int x0, int y0, int width, int height) {
    View c{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                c.pixels.push_back(v.pixels[(std::size_t(y0 + y) * std::size_t(v.width) + std::size_t(x0 + x)) * 3 +
                                            std::size_t(ch)]);
    return c;
}

// A 24-bit BMP of the view, its rows stored either way.
Bytes bmpOf(const View& v, bool topDown) {
    Bytes file = makeBmp({v.width, v.height, 24, topDown});
    const int stride = strideOf(v.width, 24);
    for (int y = 0; y < v.height; ++y) {
        const int stored = topDown ? y : v.height - 1 - y;
        for (int x = 0; x < v.width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                file[54 + std::size_t(stored) * std::size_t(stride) + std::size_t(x) * 3 + std::size_t(ch)] =
                    v.pixels[(std::size_t(y) * std::size_t(v.width) + std::size_t(x)) * 3 + std::size_t(ch)];
    }
    return file;
}

View viewOfBmp(const Bytes& file) {
    const Decoded d = decode(file);
    View v{d.width, d.rows, {}};
    for (int y = 0; y < d.rows; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int ch = 0; ch < 3; ++ch) v.pixels.push_back(d.at(x, d.topDown ? y : d.rows - 1 - y, ch));
    return v;
}

#if BMPGRID_IMAGE_CODECS
Bytes pngOf(const View& v) {
    Bytes rgb;
    for (std::size_t i = 0; i < v.pixels.size(); i += 3)
        for (int ch = 2; ch >= 0; --ch) rgb.push_back(v.pixels[i + std::size_t(ch)]);
    return writePng(std::uint32_t(v.width), std::uint32_t(v.height), 2, 8, rgb, false);
}

// Decoded by libspng itself, not by the tool.
View viewOfPng(const Bytes& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    Bytes rgb(size);
    const int decoded = spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0);
    spng_ctx_free(ctx);
    View v{int(ihdr.width), int(ihdr.height), {}};
    if (decoded != 0) return View();
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        for (int ch = 2; ch >= 0; --ch) v.pixels.push_back(rgb[i + std::size_t(ch)]);
    return v;
}
#endif

View viewOfFile(const std::string& path) {
    const Bytes bytes = readFile(path);
#if BMPGRID_IMAGE_CODECS
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return viewOfPng(bytes);
#endif
    return viewOfBmp(bytes);
}

enum class Source { kBmpBottomUp, kBmpTopDown, kPng };
enum class Resaved { kNone, kOne, kAll };

struct RowOrderCase {
    const char* name;
    Source source;
    const char* format;  // of the pieces
    int columns, rows;
    Resaved resaved;  // pieces saved again as BMPs in the other row order
};

void PrintTo(const RowOrderCase& c, std::ostream* os) { *os << c.name; }

class RowOrder : public testing::TestWithParam<RowOrderCase> {};

TEST_P(RowOrder, PiecesAreNamedByThePictureAndComeBackWhereTheyWereCut) {
    const RowOrderCase& tc = GetParam();
#if !BMPGRID_IMAGE_CODECS
    if (tc.source == Source::kPng || std::string(tc.format) == "png")
        GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)";
#endif
    ScratchDir dir;
    // Sizes that no grid here divides evenly, so that every strip's height
    // and every column's width shows whether it is in its place.
    const View picture = makeView(13, 11);
    std::string source = "src.bmp";
#if BMPGRID_IMAGE_CODECS
    if (tc.source == Source::kPng) {
        source = "src.png";
        writeFile(dir / source, pngOf(picture));
    }
#endif
    if (tc.source != Source::kPng) writeFile(dir / source, bmpOf(picture, tc.source == Source::kBmpTopDown));
    const ToolRun slice = runTool({"slice", "-q", source, std::to_string(tc.columns), std::to_string(tc.rows), "p",
                                   "--format", tc.format},
                                  dir.path);
    ASSERT_EQ(slice.status, 0) << slice.err;

    // Each piece holds its cell of the picture as a viewer shows it, the
    // pieces of a column stacked from the top by their names.
    const std::string ending = std::string(".") + (std::string(tc.format) == "png" ? "png" : "bmp");
    int y = 0;
    for (int r = 0; r < tc.rows; ++r) {
        int x = 0, height = 0;
        for (int c = 0; c < tc.columns; ++c) {
            const std::string name = "p/piece_" + std::to_string(r) + "_" + std::to_string(c) + ending;
            const View piece = viewOfFile(dir / name);
            ASSERT_GT(piece.width, 0) << name;
            EXPECT_EQ(piece, cell(picture, x, y, piece.width, piece.height)) << name;
            x += piece.width;
            height = piece.height;
        }
        y += height;
    }
    ASSERT_EQ(y, picture.height);

    // Saved again as BMPs by a program that writes the other row order than
    // the piece had (a BMP piece's own), or bottom-up for a PNG piece.
    const bool slicedTopDown = tc.source != Source::kBmpBottomUp;
    for (int r = 0; r < tc.rows; ++r)
        for (int c = 0; c < tc.columns; ++c) {
            const bool last = r == tc.rows - 1 && c == tc.columns - 1;
            if (tc.resaved == Resaved::kNone || (tc.resaved == Resaved::kOne && !last)) continue;
            const std::string stem = "p/piece_" + std::to_string(r) + "_" + std::to_string(c);
            const View piece = viewOfFile(dir / (stem + ending));
            std::remove((dir / (stem + ending)).c_str());
            const bool topDown = ending == ".bmp" ? !slicedTopDown : false;
            writeFile(dir / (stem + ".bmp"), bmpOf(piece, topDown));
        }

    for (const char* output : {"j.bmp", "j.png"}) {
        SCOPED_TRACE(output);
#if !BMPGRID_IMAGE_CODECS
        if (std::string(output) == "j.png") continue;
#endif
        const ToolRun join = runTool({"join", "-q", "p", output}, dir.path);
        ASSERT_EQ(join.status, 0) << join.err;
        EXPECT_EQ(join.err, "");
        EXPECT_EQ(viewOfFile(dir / output), picture);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RowOrder,
    testing::Values(RowOrderCase{"bottomUpBmpPieces1x2", Source::kBmpBottomUp, "bmp", 1, 2, Resaved::kNone},
                    RowOrderCase{"bottomUpBmpPieces3x4", Source::kBmpBottomUp, "bmp", 3, 4, Resaved::kNone},
                    RowOrderCase{"topDownBmpPieces3x4", Source::kBmpTopDown, "bmp", 3, 4, Resaved::kNone},
                    RowOrderCase{"bottomUpPngPieces1x2", Source::kBmpBottomUp, "png", 1, 2, Resaved::kNone},
                    RowOrderCase{"bottomUpPngPieces4x3", Source::kBmpBottomUp, "png", 4, 3, Resaved::kNone},
                    RowOrderCase{"topDownPngPieces2x3", Source::kBmpTopDown, "png", 2, 3, Resaved::kNone},
                    RowOrderCase{"pngSourceBmpPieces2x3", Source::kPng, "bmp", 2, 3, Resaved::kNone},
                    RowOrderCase{"bottomUpOneResaved", Source::kBmpBottomUp, "bmp", 3, 4, Resaved::kOne},
                    RowOrderCase{"bottomUpAllResaved", Source::kBmpBottomUp, "bmp", 3, 4, Resaved::kAll},
                    RowOrderCase{"topDownOneResaved", Source::kBmpTopDown, "bmp", 2, 3, Resaved::kOne},
                    RowOrderCase{"topDownAllResaved", Source::kBmpTopDown, "bmp", 2, 3, Resaved::kAll},
                    RowOrderCase{"pngPiecesOneResavedAsBmp", Source::kBmpBottomUp, "png", 3, 2, Resaved::kOne},
                    RowOrderCase{"pngPiecesAllResavedAsBmp", Source::kBmpTopDown, "png", 3, 2, Resaved::kAll}),
    [](const testing::TestParamInfo<RowOrderCase>& p) { return p.param.name; });

// Pieces a direct library call cut from a bottom-up BMP count stored rows:
// its piece_0_<c> is the bottom strip. --stored-rows takes them so.
TEST(RowOrder, StoredRowsTakesPiecesNamedByStoredRows) {
    ScratchDir dir;
    const View picture = makeView(9, 7);
    writeFile(dir / "src.bmp", bmpOf(picture, false));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "3", "3", "p"}, dir.path).status, 0);
    // The library's names of the same pieces: rows counted from the bottom.
    makeDir(dir / "s");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            writeFile(dir / ("s/piece_" + std::to_string(2 - r) + "_" + std::to_string(c) + ".bmp"),
                      readFile(dir / ("p/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp")));
    const ToolRun stored = runTool({"join", "-q", "--stored-rows", "s", "stored.bmp"}, dir.path);
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(viewOfFile(dir / "stored.bmp"), picture);
    // Without it the strips are taken by the picture's rule, upside down.
    const ToolRun named = runTool({"join", "-q", "s", "named.bmp"}, dir.path);
    ASSERT_EQ(named.status, 0) << named.err;
    // The slicer gave its first stored strip, the bottom one, the extra row.
    const View upsideDown = viewOfFile(dir / "named.bmp");
    EXPECT_EQ(cell(upsideDown, 0, 0, 9, 3), cell(picture, 0, 4, 9, 3));
    EXPECT_EQ(cell(upsideDown, 0, 5, 9, 2), cell(picture, 0, 0, 9, 2));
}

// A piece of a 32-bit grid saved back as a 24-bit BMP joins with the
// others, made opaque, as a PNG piece is; one of a 24-bit grid saved with
// alpha loses it.
TEST(RowOrder, APieceSavedAtAnotherDepthJoinsAtTheGridsDepth) {
    for (const int depth : {32, 24}) {
        SCOPED_TRACE(depth);
        ScratchDir dir;
        writeFile(dir / "src.bmp", makeBmp({8, 6, depth}));
        ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
        const View piece = viewOfFile(dir / "p/piece_1_1.bmp");
        Bytes resaved = makeBmp({piece.width, piece.height, 56 - depth});
        const int bytes = (56 - depth) / 8, stride = strideOf(piece.width, 56 - depth);
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    resaved[54 + std::size_t(piece.height - 1 - y) * std::size_t(stride) + std::size_t(x * bytes + ch)] =
                        piece.pixels[(std::size_t(y) * std::size_t(piece.width) + std::size_t(x)) * 3 + std::size_t(ch)];
        writeFile(dir / "p/piece_1_1.bmp", resaved);
        const ToolRun join = runTool({"join", "-q", "p", "j.bmp"}, dir.path);
        ASSERT_EQ(join.status, 0) << join.err;
        const Decoded joined = decode(readFile(dir / "j.bmp"));
        EXPECT_EQ(joined.bitCount, depth);
        EXPECT_EQ(viewOfFile(dir / "j.bmp"), viewOfBmp(makeBmp({8, 6, depth})));
        if (depth == 32) {
            EXPECT_EQ(joined.at(7, 0, 3), 255);  // the re-saved piece's corner, made opaque
        }
    }
}

// The pieces of a bottom-up source are staged in a private folder inside
// OUTDIR. One left by a slice that was killed is named by the next slice and
// removed by --clean; one a running slice holds is neither.
TEST(RowOrder, StagingLeftByAKilledSliceIsNamedAndCleaned) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX locks and SIGKILL";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({200, 100, 24}));
    makeDir(dir / "p");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // 20,000 lines fill any pipe that nobody reads: the slice waits there.
    const pid_t pid = spawnTool({"slice", "src.bmp", "200", "100", "p"}, dir.path, [&] {
        if (dup2(ends[1], 1) < 0) _exit(127);
        close(ends[0]);
    });
    close(ends[1]);
    std::string staging;
    for (int i = 0; i < 1200 && staging.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const std::string& name : listDir(dir / "p"))
            if (name.rfind(".bmpgrid-slice-", 0) == 0 && !listDir(dir / ("p/" + name)).empty()) staging = name;
    }
    ASSERT_FALSE(staging.empty()) << "the slice did not start";
    // While it runs, its folder is its own.
    const ToolRun during = runTool({"slice", "-q", "src.bmp", "1", "2", "p"}, dir.path);
    EXPECT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(during.err.find(".bmpgrid-slice-"), std::string::npos) << during.err;
    kill(pid, SIGKILL);
    waitTool(pid);
    close(ends[0]);

    const ToolRun next = runTool({"slice", "-q", "src.bmp", "1", "2", "p"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.err;
    // (Besides the pieces it had moved into place, which the 1 x 2 grid
    // leaves.)
    EXPECT_NE(next.err.find("bmpgrid: warning: 'p' holds 1 folder of pieces left by slices that never finished: 'p/" +
                            staging + "'; --clean removes them\n"),
              std::string::npos)
        << next.err;
    // One held by a live process (this test) is left alone.
    makeDir(dir / "p/.bmpgrid-slice-heldheldheld");
    const int held = open((dir / "p/.bmpgrid-slice-heldheldheld").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ToolRun cleaned = runTool({"slice", "--clean", "src.bmp", "1", "2", "p"}, dir.path);
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_NE(cleaned.out.find("Removed 1 folder of pieces left by slices that never finished from 'p'\n"),
              std::string::npos)
        << cleaned.out;
    close(held);
    EXPECT_EQ(listDir(dir / "p"),
              (std::vector<std::string>{".bmpgrid-slice-heldheldheld", "piece_0_0.bmp", "piece_1_0.bmp"}));
#endif
}

// One piece cropped or grown by another program, anywhere in the grid, is
// the odd one out: the cells keep the size most pieces of their column and
// row have, a smaller piece is warned of and leaves white, a larger one is
// refused with its true cell, whichever strip the joiner measures from.
TEST(RowOrder, AnEditedPieceIsMeasuredAgainstItsNeighbours) {
    for (const bool topDown : {false, true}) {
        for (const char* edited : {"piece_0_1", "piece_2_1", "piece_1_0", "piece_0_0"}) {
            SCOPED_TRACE(std::string(edited) + (topDown ? " top-down" : " bottom-up"));
            ScratchDir dir;
            const View picture = makeView(30, 30);
            writeFile(dir / "src.bmp", bmpOf(picture, topDown));
            ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "3", "3", "p"}, dir.path).status, 0);
            const std::string name = std::string("p/") + edited + ".bmp";
            const View piece = viewOfFile(dir / name);
            // Cropped to its top-left 6 x 7 pixels.
            writeFile(dir / name, bmpOf(cell(piece, 0, 0, 6, 7), false));
            const ToolRun smaller = runTool({"join", "-q", "p", "s.bmp"}, dir.path);
            ASSERT_EQ(smaller.status, 0) << smaller.err;
            EXPECT_EQ(smaller.err, "bmpgrid: warning: a piece is smaller than its cell, which stays partly white in "
                                   "'s.bmp': " + name + " (6x7 in a cell of 10x10)\n");
            const View joined = viewOfFile(dir / "s.bmp");
            ASSERT_EQ(joined.width, 30);
            ASSERT_EQ(joined.height, 30);
            const int cellX = 10 * (edited[8] - '0'), cellY = 10 * (edited[6] - '0');
            int white = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 30; ++x) {
                    const bool inCell = x >= cellX && x < cellX + 10 && y >= cellY && y < cellY + 10;
                    const std::size_t at = (std::size_t(y) * 30 + std::size_t(x)) * 3;
                    if (!inCell) {
                        ASSERT_EQ(Bytes(joined.pixels.begin() + long(at), joined.pixels.begin() + long(at) + 3),
                                  Bytes(picture.pixels.begin() + long(at), picture.pixels.begin() + long(at) + 3))
                            << x << "," << y;
                    } else {
                        white += joined.pixels[at] == 255 && joined.pixels[at + 1] == 255 && joined.pixels[at + 2] == 255;
                    }
                }
            EXPECT_EQ(white, 100 - 6 * 7);

            // Grown to 12 x 13: refused, naming it and its true cell.
            writeFile(dir / name, bmpOf(makeView(12, 13), false));
            const ToolRun larger = runTool({"join", "-q", "p", "l.bmp"}, dir.path);
            EXPECT_EQ(larger.status, 1);
            EXPECT_EQ(larger.err, "bmpgrid: '" + name + "' is 12x13, larger than its cell of 10x10\n");
            EXPECT_FALSE(fileExists(dir / "l.bmp"));
        }
    }
}

}  // namespace
