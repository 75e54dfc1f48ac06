// Pictures from anyone: a header of a few bytes may claim any size, and the
// tool decodes PNG, JPEG and the BMP flavours itself. --max-pixels refuses
// such a claim from the header, before a temporary copy or OUTDIR is made.
// The small PNG and JPEG files are real ones written with libspng and
// TurboJPEG; the huge ones are those with their size fields rewritten.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
#include "support/codec_fixture.h"
#endif
#include "support/codec_headers.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#if BMPGRID_IMAGE_CODECS
#include <spng.h>
#include <turbojpeg.h>
#endif

namespace {

using namespace fixture;

#if BMPGRID_IMAGE_CODECS

constexpr int kWidth = 64, kHeight = 48;  // 3072 pixels

Bytes rgbPattern() {
    Bytes rgb;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(4 * x), std::uint8_t(5 * y), std::uint8_t(255 - 3 * x)});
    return rgb;
}

Bytes smallJpeg() { return compressJpeg(rgbPattern(), kWidth, kHeight, TJPF_RGB, TJSAMP_420, 90); }

Bytes smallPng(bool interlaced) {
    return writePng(kWidth, kHeight, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgbPattern(), interlaced);
}

// A small JPEG whose frame header claims width x height.
Bytes jpegThatClaims(std::uint16_t width, std::uint16_t height) {
    const Bytes jpeg = smallJpeg();
    EXPECT_LT(findMarker(jpeg, 0xC0), jpeg.size()) << "no baseline frame header";
    return jpegClaiming(jpeg, width, height);
}

#endif  // BMPGRID_IMAGE_CODECS

struct LimitCase {
    const char* name;
    std::vector<std::string> args;  // run in a folder holding the pictures below
    int status;
    std::string err;  // all of standard error
    const char* made;  // what the run must have made ("" for nothing): OUTDIR's last piece or OUTPUT
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class MaxPixels : public testing::TestWithParam<LimitCase> {};

// Each case runs in a folder holding big.jpg (23170 x 23170 claimed),
// big.png (40000 x 30000 claimed, interlaced, which would be decoded whole),
// rle.bmp (20000 x 20000 claimed), small-rle.bmp, small.jpg and small.png
// (64 x 48 = 3072 pixels), src.bmp (a plain 8 x 6 BMP the slicer takes as
// it is), a folder of pieces whose piece_0_1.png claims 40000 x 30000, and
// one of two 64 x 48 pieces, a PNG and a JPEG. A refusal
// leaves no OUTDIR, no OUTPUT and nothing among the temporary files.
TEST_P(MaxPixels, RefusedFromTheHeaderOrLifted) {
    const LimitCase& tc = GetParam();
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "rle.bmp", emptyRleBmp(20000, 20000));
    writeFile(dir / "small-rle.bmp", emptyRleBmp(64, 48));
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
#if BMPGRID_IMAGE_CODECS
    writeFile(dir / "big.jpg", jpegThatClaims(23170, 23170));
    writeFile(dir / "big.png", pngClaiming(smallPng(true), 40000, 30000));
    writeFile(dir / "small.jpg", smallJpeg());
    writeFile(dir / "small.png", smallPng(false));
    makeDir(dir / "pieces");
    writeFile(dir / "pieces/piece_0_0.png", smallPng(false));
    writeFile(dir / "pieces/piece_0_1.png", pngClaiming(smallPng(true), 40000, 30000));
    makeDir(dir / "fine");
    writeFile(dir / "fine/piece_0_0.png", smallPng(false));
    writeFile(dir / "fine/piece_0_1.jpg", smallJpeg());
#else
    for (const std::string& arg : tc.args)
        if (arg.find(".png") != std::string::npos || arg.find(".jpg") != std::string::npos || arg == "pieces" || arg == "fine")
            GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)";
#endif
    const std::vector<std::string> before = listDir(dir.path);
    const ToolRun run = runTool(tc.args, dir.path);
    EXPECT_EQ(run.status, tc.status) << run.err;
    EXPECT_EQ(run.err, tc.err);
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    if (*tc.made) {
        EXPECT_TRUE(fileExists(dir / tc.made)) << tc.made;
    } else {
        EXPECT_EQ(listDir(dir.path), before);  // no OUTDIR, no OUTPUT
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaxPixels,
    testing::Values(
        LimitCase{"jpegOverTheLimit", {"slice", "big.jpg", "2", "2", "p", "--max-pixels", "100000000"}, 1,
                  "bmpgrid: 'big.jpg' is 23170 x 23170 = 536848900 pixels, more than --max-pixels 100000000 (0 lifts "
                  "the limit)\n",
                  ""},
        LimitCase{"pngOverTheDefault", {"slice", "big.png", "2", "2", "p"}, 1,
                  "bmpgrid: 'big.png' is 40000 x 30000 = 1200000000 pixels, more than --max-pixels 1000000000 (0 "
                  "lifts the limit)\n",
                  ""},
        // 0 lifts the user's limit; what a BMP the slicer takes can hold
        // still bounds it, checked as early.
        LimitCase{"pngWithTheLimitLifted", {"slice", "big.png", "2", "2", "p", "--max-pixels=0"}, 1,
                  "bmpgrid: 'big.png' is too large: 40000x30000 pixels do not fit a BMP the slicer takes\n", ""},
        LimitCase{"rleBmpOverTheLimit", {"slice", "rle.bmp", "2", "2", "p", "--max-pixels", "1000000"}, 1,
                  "bmpgrid: 'rle.bmp' is 20000 x 20000 = 400000000 pixels, more than --max-pixels 1000000 (0 lifts "
                  "the limit)\n",
                  ""},
        LimitCase{"rleBmpAtTheLimit", {"slice", "small-rle.bmp", "2", "2", "p", "-q", "--max-pixels", "3072"}, 0,
                  "", "p/piece_1_1.bmp"},
        LimitCase{"rleBmpOnePixelOver", {"slice", "small-rle.bmp", "2", "2", "p", "--max-pixels", "3071"}, 1,
                  "bmpgrid: 'small-rle.bmp' is 64 x 48 = 3072 pixels, more than --max-pixels 3071 (0 lifts the "
                  "limit)\n",
                  ""},
        LimitCase{"jpegOnePixelOver", {"slice", "small.jpg", "2", "2", "p", "--max-pixels", "3071"}, 1,
                  "bmpgrid: 'small.jpg' is 64 x 48 = 3072 pixels, more than --max-pixels 3071 (0 lifts the limit)\n",
                  ""},
        LimitCase{"jpegAtTheLimit", {"slice", "small.jpg", "2", "2", "p", "-q", "--max-pixels", "3072"}, 0, "",
                  "p/piece_1_1.bmp"},
        LimitCase{"pngOnePixelOver", {"slice", "small.png", "2", "2", "p", "--max-pixels", "3071"}, 1,
                  "bmpgrid: 'small.png' is 64 x 48 = 3072 pixels, more than --max-pixels 3071 (0 lifts the limit)\n",
                  ""},
        LimitCase{"pngJustUnder", {"slice", "small.png", "2", "2", "p", "-q", "--max-pixels", "3073"}, 0, "",
                  "p/piece_1_1.bmp"},
        LimitCase{"pngLimitLifted", {"slice", "small.png", "2", "2", "p", "-q", "--max-pixels", "0"}, 0, "",
                  "p/piece_1_1.bmp"},
        // A BMP the slicer takes is not decoded by the tool: its pixels
        // are in the file, so the limit does not apply.
        LimitCase{"plainBmpNotDecoded", {"slice", "src.bmp", "2", "2", "p", "-q", "--max-pixels", "1"}, 0, "",
                  "p/piece_1_1.bmp"},
        LimitCase{"joinPieceOverTheDefault", {"join", "pieces", "out.bmp"}, 1,
                  "bmpgrid: 'pieces/piece_0_1.png' is 40000 x 30000 = 1200000000 pixels, more than --max-pixels "
                  "1000000000 (0 lifts the limit)\n",
                  ""},
        LimitCase{"joinPiecesAtTheLimit", {"join", "fine", "out.bmp", "-q", "--max-pixels", "3072"}, 0, "",
                  "out.bmp"},
        LimitCase{"joinPieceOverItsLimit", {"join", "fine", "out.png", "--max-pixels", "3000"}, 1,
                  "bmpgrid: 'fine/piece_0_0.png' is 64 x 48 = 3072 pixels, more than --max-pixels 3000 (0 lifts "
                  "the limit)\n",
                  ""},
        LimitCase{"negative", {"slice", "small.png", "2", "2", "p", "--max-pixels", "-1"}, 64,
                  "bmpgrid: --max-pixels takes a whole number from 0 up (0 lifts the limit), not '-1' (see 'bmpgrid "
                  "slice --help')\n",
                  ""},
        LimitCase{"notANumber", {"join", "pieces", "out.bmp", "--max-pixels=1e9"}, 64,
                  "bmpgrid: --max-pixels takes a whole number from 0 up (0 lifts the limit), not '1e9' (see 'bmpgrid "
                  "join --help')\n",
                  ""}),
    [](const testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

}  // namespace
