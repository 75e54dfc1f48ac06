// A PNG or a JPEG is sliced into BMP pieces a row of pieces at a time, each
// row cut while the next is still being decoded. The pieces are the ones a
// whole picture gives, cell by cell, and a picture found damaged partway
// leaves OUTDIR as it was, though some of its pieces were cut already.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/spawn_tool.h"
#endif

#if BMPGRID_IMAGE_CODECS
#include <spng.h>

#include "support/codec_fixture.h"
#endif

namespace {

using namespace fixture;

#if BMPGRID_IMAGE_CODECS

// Top-down RGB samples of a picture in which every pixel differs from its
// neighbours in every channel.
Bytes rgbSamples(int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch) rgb.push_back(pixelByte(x, y, ch));
    return rgb;
}

// Part `index` of `total` cut into `count` near-equal parts, the remainder
// one each to the first: {origin, size}.
std::pair<int, int> part(int total, int count, int index) {
    const int base = total / count, extra = total % count;
    return {index * base + std::min(index, extra), base + (index < extra ? 1 : 0)};
}

struct GridCase {
    int columns, rows;
};
void PrintTo(const GridCase& g, std::ostream* os) { *os << g.columns << "x" << g.rows; }

class DecodedRows : public testing::TestWithParam<GridCase> {};

// Each BMP piece of a PNG holds its cell exactly, as a viewer shows it,
// read back by an independent reader; grids with remainders both ways, one
// column, and a row of pieces of one pixel row.
TEST_P(DecodedRows, EveryPieceHoldsItsCell) {
    const GridCase& g = GetParam();
    constexpr int kW = 29, kH = 23;
    const Bytes rgb = rgbSamples(kW, kH);
    ScratchDir dir;
    writeFile(dir / "src.png", writePng(kW, kH, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, false));
    const ToolRun run =
        runTool({"slice", "src.png", std::to_string(g.columns), std::to_string(g.rows), "p", "-q"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t pieces = 0;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            SCOPED_TRACE("piece_" + std::to_string(r) + "_" + std::to_string(c));
            const auto [x0, w] = part(kW, g.columns, c);
            const auto [y0, h] = part(kH, g.rows, r);
            const Decoded d = decode(readFile(dir / ("p/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp")));
            ASSERT_EQ(d.width, w);
            ASSERT_EQ(d.rows, h);
            ASSERT_EQ(d.bitCount, 24);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int stored = d.topDown ? y : h - 1 - y;
                        // BMP keeps blue, green, red.
                        ASSERT_EQ(d.at(x, stored, 2 - ch), rgb[(std::size_t(y0 + y) * kW + std::size_t(x0 + x)) * 3 + ch])
                            << "at " << x << "," << y;
                    }
            ++pieces;
        }
    EXPECT_EQ(listDir(dir / "p").size(), pieces);  // no staging folder, nothing else
}

INSTANTIATE_TEST_SUITE_P(Grids, DecodedRows,
                         testing::Values(GridCase{2, 2}, GridCase{3, 4}, GridCase{1, 23}, GridCase{29, 5},
                                         GridCase{4, 7}),
                         [](const testing::TestParamInfo<GridCase>& p) {
                             return std::to_string(p.param.columns) + "x" + std::to_string(p.param.rows);
                         });

// Everything in a folder, by name, with its bytes.
std::vector<std::pair<std::string, Bytes>> contents(const std::string& folder) {
    std::vector<std::pair<std::string, Bytes>> all;
    for (const std::string& name : listDir(folder)) all.emplace_back(name, readFile(folder + "/" + name));
    return all;
}

// The tool's PNG of a 600 x 400 picture of noise, which compresses so
// little that it is many chunks, so that a decoder meets the end of a
// copy cut short on its way.
Bytes noisePng(const ScratchDir& dir) {
    Bytes noise = makeBmp({600, 400, 24, true});
    std::uint32_t state = 12345;
    for (std::size_t i = 54; i < noise.size(); ++i) noise[i] = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
    writeFile(dir / "noise.bmp", noise);
    EXPECT_EQ(runTool({"slice", "noise.bmp", "1", "1", "noise", "-q", "--format", "png"}, dir.path).status, 0);
    return readFile(dir / "noise/piece_0_0.png");
}

// How many rows libspng decodes of a PNG that ends early.
int rowsBeforeTheEnd(const Bytes& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    int rows = 0;
    std::size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0 &&
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE) == 0) {
        Bytes row(size / ihdr.height);
        while (spng_decode_row(ctx, row.data(), row.size()) == 0) ++rows;
    }
    spng_ctx_free(ctx);
    return rows;
}

struct DamageCase {
    const char* name;
    bool earlier;  // OUTDIR holds an earlier slice (else it is made for this one)
    bool clean;
    const char* format;  // of the pieces
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedPartway : public testing::TestWithParam<DamageCase> {};

// A PNG cut off after more than half of its rows: the first rows of pieces
// are sliced before the decoder meets the end. The slice fails in the
// decoder's words and leaves OUTDIR as it was (not there, or with the
// earlier pieces, which --clean removes only once every new piece is there
// to replace them), and no private file. Pieces are named only once all
// are in place, so none was named.
TEST_P(DamagedPartway, LeavesOutdirAsItWas) {
    const DamageCase& tc = GetParam();
    ScratchDir dir, temporary;
    writeFile(dir / "src.bmp", makeBmp({600, 400, 24, true}));
    Bytes png = noisePng(dir);
    png.resize(png.size() * 7 / 10);
    writeFile(dir / "cut.png", png);
    // More than two rows of pieces (of 80 rows) decode before the end.
    ASSERT_GT(rowsBeforeTheEnd(png), 160);
    if (tc.earlier) {
        ASSERT_EQ(runTool({"slice", "src.bmp", "3", "2", "p", "-q"}, dir.path).status, 0);
    }
    const auto before = tc.earlier ? contents(dir / "p") : std::vector<std::pair<std::string, Bytes>>{};

    std::vector<std::string> args{"slice", "cut.png", "4", "5", "p", "--format", tc.format};
    if (tc.clean) args.push_back("--clean");
    ToolRun run;
    {
        const TemporaryFolder hold(temporary.path);
        run = runTool(args, dir.path);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("bmpgrid: 'cut.png' is not a readable PNG: "), 0u) << run.err;
    EXPECT_EQ(run.out.find("Written: "), std::string::npos) << run.out;
    if (tc.earlier) {
        EXPECT_TRUE(contents(dir / "p") == before) << "OUTDIR changed";
    } else {
        EXPECT_FALSE(fileExists(dir / "p"));
    }
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPartway,
                         testing::Values(DamageCase{"newFolder", false, false, "bmp"},
                                         DamageCase{"earlierSlice", true, false, "bmp"},
                                         DamageCase{"earlierSliceClean", true, true, "bmp"},
                                         DamageCase{"pngPiecesNewFolder", false, false, "png"},
                                         DamageCase{"jpegPiecesEarlierSliceClean", true, true, "jpeg"}),
                         [](const testing::TestParamInfo<DamageCase>& p) { return p.param.name; });

#ifndef _WIN32

struct StopCase {
    const char* name;
    const char* format;  // of the pieces
    int signal;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedPartway : public testing::TestWithParam<StopCase> {};

// A slice of `png` from standard input into `dir`/p, pieces of `format`,
// held in the middle of decoding by a writer that stops halfway, once it
// is slicing (both private folders made in OUTDIR, for PNG pieces one of
// them among the temporary files, and two rows cut). The tool's pid, and
// the pipe's end the writer holds in *input.
pid_t heldSlice(const ScratchDir& dir, const ScratchDir& temporary, const Bytes& png, const char* format,
                int* input) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    pid_t pid = -1;
    {
        const TemporaryFolder hold(temporary.path);
        pid = spawnTool({"slice", "-", "4", "5", "p", "-q", "--format", format}, dir.path, [&] {
            if (dup2(ends[0], 0) < 0) _exit(127);
            close(ends[0]);
            close(ends[1]);
        });
    }
    close(ends[0]);
    *input = ends[1];
    const std::size_t part = png.size() * 7 / 10;
    EXPECT_EQ(write(ends[1], png.data(), part), ssize_t(part));
    bool slicing = false;
    for (int i = 0; i < 6000 && !slicing; ++i) {
        usleep(5000);
        std::size_t staged = 0, cut = 0;
        if (fileExists(dir / "p"))
            for (const std::string& name : listDir(dir / "p")) {
                if (name.rfind(".bmpgrid-slice-", 0) != 0) continue;
                ++staged;
                cut += listDir(dir / ("p/" + name)).size();
            }
        for (const std::string& name : listDir(temporary.path))
            if (name.rfind("bmpgrid-pieces-", 0) == 0) ++staged, cut += listDir(temporary / name).size();
        slicing = staged == (std::string(format) == "bmp" ? 2u : 3u) && cut >= 8;
    }
    EXPECT_TRUE(slicing) << "the tool did not start slicing";
    return pid;
}

// Such a slice, ended by a signal: it leaves no private file or folder
// anywhere, nor the OUTDIR it made.
TEST_P(StoppedPartway, LeavesNothing) {
    const StopCase& tc = GetParam();
    ScratchDir dir, temporary;
    const Bytes png = noisePng(dir);
    ASSERT_GT(rowsBeforeTheEnd(Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() * 7 / 10))), 160);
    int input = -1;
    const pid_t pid = heldSlice(dir, temporary, png, tc.format, &input);
    ASSERT_GT(pid, 0);
    kill(pid, tc.signal);
    const int wstatus = waitTool(pid);
    close(input);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == tc.signal) << wstatus;
    EXPECT_FALSE(fileExists(dir / "p"));
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
}

// Killed outright, where no cleanup runs, such a slice leaves its private
// files (the rows of pieces it decoded) in one private folder among the
// temporary files, none loose; the next run names that folder and what it
// holds, and leaves it.
TEST(KilledPartway, LeavesOneFolderThatTheNextRunNames) {
    ScratchDir dir, temporary;
    const Bytes png = noisePng(dir);
    int input = -1;
    const pid_t pid = heldSlice(dir, temporary, png, "bmp", &input);
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    const int wstatus = waitTool(pid);
    close(input);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << wstatus;
    const std::vector<std::string> left = listDir(temporary.path);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("bmpgrid-files-", 0), 0u) << left[0];
    std::size_t bytes = 0;
    for (const std::string& name : listDir(temporary / left[0])) bytes += readFile(temporary / (left[0] + "/" + name)).size();
    EXPECT_GT(bytes, 0u);

    writeFile(dir / "again.png", png);
    ToolRun run;
    {
        const TemporaryFolder hold(temporary.path);
        run = runTool({"slice", "-q", "again.png", "2", "2", "q"}, dir.path);
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "bmpgrid: warning: 1 private folder of bmpgrid runs that never finished is left in '" +
                           temporary.path + "' (" + std::to_string(bytes) + " bytes): '" + (temporary / left[0]) +
                           "'; remove it\n");
    EXPECT_EQ(listDir(temporary.path), left);
}

INSTANTIATE_TEST_SUITE_P(Table, StoppedPartway,
                         testing::Values(StopCase{"bmpPiecesTerminated", "bmp", SIGTERM},
                                         StopCase{"pngPiecesInterrupted", "png", SIGINT},
                                         StopCase{"jpegPiecesHungUp", "jpeg", SIGHUP}),
                         [](const testing::TestParamInfo<StopCase>& p) { return p.param.name; });

#endif

#else

TEST(DecodedRows, NeedTheCodecs) { GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)"; }

#endif

}  // namespace
