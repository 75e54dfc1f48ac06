// A straight join to PNG or JPEG is encoded while the joiner joins, from the
// joiner's file as it grows, with the joiner made to write the top line
// first. Every pixel must land where it lands when the finished BMP is
// encoded (as a join to standard output still does): the same bytes, over
// grids of cells whose rows are no multiple of a JPEG's 8 or 16, of pieces
// stored bottom-up, top-down and mixed; and the PNG decoded by libspng
// holds the source's pixels; the joiner's lines are a BMP join's, though
// top strip first. A join whose piece fails partway leaves nothing. POSIX
// only, as the overlap is.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#if BMPGRID_IMAGE_CODECS
#include <spng.h>
#endif

namespace {

using namespace fixture;

#if BMPGRID_IMAGE_CODECS && !defined(_WIN32)

// The tool run with TMPDIR pointed at `temporary`.
ToolRun runWithTemporary(const std::vector<std::string>& args, const std::string& cwd, const std::string& temporary) {
    const TemporaryFolder hold(temporary);
    return runTool(args, cwd);
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (const char ch : text) {
        if (ch == '\n') lines.emplace_back();
        else lines.back() += ch;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The same picture, its rows stored the other way round.
Bytes turned(const Bytes& bmp) {
    const Decoded d = decode(bmp);
    Bytes out(bmp.begin(), bmp.begin() + 54);
    put32(out, 22, std::uint32_t(-le32s(bmp, 22)));
    for (int y = d.rows - 1; y >= 0; --y) {
        const auto row = bmp.begin() + 54 + std::ptrdiff_t(y) * d.stride;
        out.insert(out.end(), row, row + d.stride);
    }
    return out;
}

enum class Turn { none, topLeft, everyOther, allButTopLeft };

struct OverlapCase {
    const char* name;
    int width, height, columns, rows, bitCount;
    bool topDown;  // the source's row order, and so its pieces'
    Turn turn;     // pieces saved again the other way round
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class CliJoinOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(CliJoinOverlap, GivesTheBytesOfTheFinishedJoin) {
    const OverlapCase& tc = GetParam();
    ScratchDir dir, temporary;
    const Bytes source = makeBmp({tc.width, tc.height, tc.bitCount, tc.topDown});
    writeFile(dir / "src.bmp", source);
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", std::to_string(tc.columns), std::to_string(tc.rows), "p"}, dir.path)
                  .status,
              0);
    for (int r = 0; r < tc.rows; ++r)
        for (int c = 0; c < tc.columns; ++c) {
            const bool topLeft = r == 0 && c == 0;
            const bool turn = tc.turn == Turn::topLeft         ? topLeft
                              : tc.turn == Turn::everyOther    ? (r + c) % 2 == 1
                              : tc.turn == Turn::allButTopLeft ? !topLeft
                                                               : false;
            const std::string piece = dir / ("p/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp");
            if (turn) writeFile(piece, turned(readFile(piece)));
        }
    const std::string columns = std::to_string(tc.columns), rows = std::to_string(tc.rows);
    // The joiner's lines of a BMP join, which is written as it always was.
    const ToolRun bmp = runWithTemporary({"join", "p", columns, rows, "out.bmp"}, dir.path, temporary.path);
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    for (const char* format : {"jpeg", "png"}) {
        SCOPED_TRACE(format);
        const std::string output = std::string("out.") + format;
        const ToolRun named = runWithTemporary({"join", "p", columns, rows, output}, dir.path, temporary.path);
        ASSERT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(named.err, "");
        // The same lines, each piece named as the user named it at the
        // place it has in the BMP, top strip first where the BMP's first
        // line is its bottom one.
        EXPECT_EQ(sortedLines(named.out), sortedLines(bmp.out));
        // Standard output is encoded from the finished BMP.
        const ToolRun finished =
            runWithTemporary({"join", "-q", "p", columns, rows, "-", "--format", format}, dir.path, temporary.path);
        ASSERT_EQ(finished.status, 0) << finished.err;
        const Bytes encoded = readFile(dir / output);
        EXPECT_TRUE(encoded == Bytes(finished.out.begin(), finished.out.end())) << "the overlapped join gives other bytes";
        EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
        if (std::string(format) != "png") continue;

        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, encoded.data(), encoded.size());
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
        ASSERT_EQ(int(ihdr.width), tc.width);
        ASSERT_EQ(int(ihdr.height), tc.height);
        Bytes rgba(std::size_t(tc.width) * std::size_t(tc.height) * 4);
        ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
        spng_ctx_free(ctx);
        const Decoded want = decode(source);
        std::size_t wrong = 0;
        for (int y = 0; y < tc.height; ++y)
            for (int x = 0; x < tc.width; ++x) {
                const int stored = tc.topDown ? y : tc.height - 1 - y;
                const std::uint8_t* got = rgba.data() + (std::size_t(y) * std::size_t(tc.width) + std::size_t(x)) * 4;
                wrong += got[0] != want.at(x, stored, 2) || got[1] != want.at(x, stored, 1) ||
                         got[2] != want.at(x, stored, 0) ||
                         got[3] != (tc.bitCount == 32 ? want.at(x, stored, 3) : 255);
            }
        EXPECT_EQ(wrong, 0u) << "pixels out of place";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliJoinOverlap,
    // Cells of 13 and 14 rows, 20 and 21 columns: no multiple of 8 or 16.
    ::testing::Values(OverlapCase{"BottomUp", 61, 53, 3, 4, 24, false, Turn::none},
                      OverlapCase{"TopDown", 61, 53, 3, 4, 24, true, Turn::none},
                      OverlapCase{"BottomUpTopLeftTurned", 61, 53, 3, 4, 24, false, Turn::topLeft},
                      OverlapCase{"TopDownMixed", 61, 53, 3, 4, 24, true, Turn::everyOther},
                      OverlapCase{"BottomUpMixed", 61, 53, 3, 4, 32, false, Turn::everyOther},
                      OverlapCase{"TopDownAllButTopLeftTurned", 45, 37, 2, 5, 32, true, Turn::allButTopLeft},
                      OverlapCase{"OneRowBottomUp", 50, 19, 4, 1, 24, false, Turn::none},
                      OverlapCase{"OneColumnBottomUp", 23, 70, 1, 6, 24, false, Turn::everyOther},
                      OverlapCase{"OnePiece", 33, 17, 1, 1, 24, false, Turn::none},
                      // Several blocks of rows of a megabyte in each row of pieces.
                      OverlapCase{"LargeBottomUp", 1200, 1100, 2, 3, 24, false, Turn::everyOther}),
    [](const ::testing::TestParamInfo<OverlapCase>& param) { return std::string(param.param.name); });

// A piece whose rows end early is found by the joiner as it reads them,
// after other rows of the picture have been encoded: no OUTPUT, nothing
// beside it, no private file, and the one failure named by the user's
// piece, as when the finished BMP is encoded.
TEST(CliJoinOverlapFailure, APieceCutShortLeavesNothing) {
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        ScratchDir dir, temporary;
        writeFile(dir / "src.bmp", makeBmp({300, 200, 24, topDown}));
        ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "3", "4", "p"}, dir.path).status, 0);
        // The bottom row's middle piece, half its rows gone.
        const std::string cut = dir / "p/piece_3_1.bmp";
        Bytes piece = readFile(cut);
        piece.resize(54 + (piece.size() - 54) / 2);
        writeFile(cut, piece);
        const std::vector<std::string> before = listDir(dir.path);
        for (const char* output : {"out.jpg", "out.png"}) {
            SCOPED_TRACE(output);
            const ToolRun run = runWithTemporary({"join", "-q", "p", "3", "4", output}, dir.path, temporary.path);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(oneFailure(run.err)) << run.err;
            EXPECT_NE(run.err.find("'p/piece_3_1.bmp'"), std::string::npos) << run.err;
            EXPECT_EQ(listDir(dir.path), before);
            EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
        }
    }
}

#else

TEST(CliJoinOverlap, NeedsPosixAndTheCodecs) {
    GTEST_SKIP() << "a join is encoded as it is joined on POSIX systems, into PNG and JPEG";
}

#endif

}  // namespace
