// The tool's PNG and JPEG side as a user meets it: damaged and odd JPEGs
// (truncated, stray bytes, CMYK from print programs, phone photos with an
// EXIF orientation, a JFIF density), outputs whose name says the format,
// and standard input and output. Test files are written with libspng and
// TurboJPEG; pixels are checked against the decoder's own reading of the
// same file, or against colours worked out by hand.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
#include "support/codec_fixture.h"
#endif
#include "support/codec_headers.h"
#include "support/run_tool.h"
#include "support/test_platform.h"
#include "support/test_env.h"

#if BMPGRID_IMAGE_CODECS
#include <spng.h>
#include <turbojpeg.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_run.h"
#include "support/spawn_tool.h"
#endif

namespace {

using namespace fixture;

#if BMPGRID_IMAGE_CODECS

constexpr int kWidth = 7, kHeight = 5;  // no symmetry a turn or a mirror could hide

// Smooth enough that the codec's error stays small, different in every
// pixel and in each channel.
Bytes rgbPattern(int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(20 + 200 * x / width), std::uint8_t(30 + 180 * y / height),
                                   std::uint8_t(220 - 100 * x / width - 90 * y / height)});
    return rgb;
}

// What TurboJPEG itself decodes from a file: blue, green, red, top-down.
Bytes decoderBgr(const Bytes& jpeg, int* width, int* height) {
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), width, height, &subsampling, &colourspace);
    Bytes bgr(std::size_t(*width) * std::size_t(*height) * 3);
    EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), bgr.data(), *width, *width * 3, *height, TJPF_BGR, 0), 0);
    tjDestroy(handle);
    return bgr;
}

// Pixel (x, y) of a BMP as seen, y = 0 at the top: blue, green, red.
std::vector<std::uint8_t> seenAt(const Decoded& d, int x, int y) {
    const int s = d.topDown ? y : d.rows - 1 - y;
    return {d.at(x, s, 0), d.at(x, s, 1), d.at(x, s, 2)};
}

struct DamageCase {
    const char* name;
    Bytes (*damage)(const Bytes& jpeg);
    int status;
    std::string err;  // with NAME for the file's name
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class JpegDamage : public testing::TestWithParam<DamageCase> {};

// A damaged JPEG is refused with the decoder's words and leaves no piece; a
// fault that costs no pixel is one warning line and the slice goes on.
TEST_P(JpegDamage, RefusedOrWarnedInTheDecodersWords) {
    const DamageCase& tc = GetParam();
    ScratchDir dir;
    const Bytes intact = compressJpeg(rgbPattern(64, 48), 64, 48, TJPF_RGB, TJSAMP_420);
    writeFile(dir / "photo.jpg", tc.damage(intact));
    const ToolRun run = runTool({"slice", "photo.jpg", "2", "2", "p", "-q"}, dir.path);
    EXPECT_EQ(run.status, tc.status);
    EXPECT_EQ(run.err, tc.err);
    EXPECT_EQ(fileExists(dir / "p/piece_1_1.bmp"), tc.status == 0);
    if (tc.status == 0) {
        // Every pixel is the decoder's.
        int width = 0, height = 0;
        const Bytes bgr = decoderBgr(intact, &width, &height);
        const Decoded piece = decode(readFile(dir / "p/piece_0_0.bmp"));
        for (int y = 0; y < piece.rows; ++y)
            for (int x = 0; x < piece.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(seenAt(piece, x, y)[ch], bgr[std::size_t((y * width + x) * 3 + ch)]) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JpegDamage,
    testing::Values(
        DamageCase{"intact", [](const Bytes& j) { return j; }, 0, ""},
        DamageCase{"cutInTheScan",
                   [](const Bytes& j) {
                       const std::size_t sos = findMarker(j, 0xDA);
                       return Bytes(j.begin(), j.begin() + std::ptrdiff_t(sos + (j.size() - sos) / 2));
                   },
                   1, "bmpgrid: 'photo.jpg' is not a readable JPEG: Premature end of JPEG file\n"},
        DamageCase{"cutInTheHeaders", [](const Bytes& j) { return Bytes(j.begin(), j.begin() + 100); }, 1,
                   "bmpgrid: 'photo.jpg' is not a readable JPEG: JPEG datastream contains no image\n"},
        DamageCase{"scanDataOverwritten",
                   [](const Bytes& j) {
                       Bytes d = j;
                       const std::size_t sos = findMarker(j, 0xDA);
                       // A restart marker where none belongs: the decoder loses its place.
                       d[sos + 40] = 0xFF, d[sos + 41] = 0xD3;
                       return d;
                   },
                   1, "bmpgrid: 'photo.jpg' is not a readable JPEG: Corrupt JPEG data: premature end of data segment\n"},
        DamageCase{"strayBytesBeforeAMarker",
                   [](const Bytes& j) {
                       const std::size_t dqt = findMarker(j, 0xDB);
                       Bytes d(j.begin(), j.begin() + std::ptrdiff_t(dqt));
                       d.insert(d.end(), {0x12, 0x34, 0x56});
                       d.insert(d.end(), j.begin() + std::ptrdiff_t(dqt), j.end());
                       return d;
                   },
                   0,
                   "bmpgrid: warning: 'photo.jpg': the decoder reports: Corrupt JPEG data: 3 extraneous bytes before "
                   "marker 0xdb; every pixel was read\n"}),
    [](const testing::TestParamInfo<DamageCase>& p) { return p.param.name; });

struct TurnCase {
    int orientation;
    bool bigEndian;
    // Where stored pixel (x, y) of a w x h picture lands in the turned one.
    void (*place)(int x, int y, int w, int h, int* tx, int* ty);
    bool swapsSides;
    const char* words;  // what a viewer does
};
void PrintTo(const TurnCase& c, std::ostream* os) { *os << "orientation" << c.orientation; }

class ExifOrientation : public testing::TestWithParam<TurnCase> {};

// Each orientation as a viewer shows it (the EXIF rules, written out per
// case), and --keep-orientation gives the stored picture.
TEST_P(ExifOrientation, AppliedByDefaultAndKeptOnRequest) {
    const TurnCase& tc = GetParam();
    const Bytes stored = compressJpeg(rgbPattern(kWidth, kHeight), kWidth, kHeight, TJPF_RGB, TJSAMP_444);
    const Bytes photo = withSegmentAfterSoi(stored, exifSegment(tc.orientation, tc.bigEndian));
    int width = 0, height = 0;
    const Bytes bgr = decoderBgr(photo, &width, &height);
    ScratchDir dir;
    writeFile(dir / "photo.jpg", photo);

    const ToolRun turned = runTool({"slice", "photo.jpg", "1", "1", "turned"}, dir.path);
    ASSERT_EQ(turned.status, 0) << turned.err;
    const ToolRun kept = runTool({"slice", "photo.jpg", "1", "1", "kept", "--keep-orientation"}, dir.path);
    ASSERT_EQ(kept.status, 0) << kept.err;
    const Decoded t = decode(readFile(dir / "turned/piece_0_0.bmp"));
    const Decoded k = decode(readFile(dir / "kept/piece_0_0.bmp"));
    ASSERT_EQ(t.width, tc.swapsSides ? kHeight : kWidth);
    ASSERT_EQ(t.rows, tc.swapsSides ? kWidth : kHeight);
    ASSERT_EQ(k.width, kWidth);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::vector<std::uint8_t> want(bgr.begin() + (y * kWidth + x) * 3, bgr.begin() + (y * kWidth + x) * 3 + 3);
            int tx = 0, ty = 0;
            tc.place(x, y, kWidth, kHeight, &tx, &ty);
            ASSERT_EQ(seenAt(t, tx, ty), want) << "stored " << x << "," << y;
            ASSERT_EQ(seenAt(k, x, y), want) << "stored " << x << "," << y;
        }
    if (tc.orientation == 1) {
        EXPECT_EQ(turned.out.find("Decoded"), std::string::npos) << turned.out;
        return;
    }
    const std::string shape = tc.swapsSides ? "5x7" : "7x5";
    EXPECT_EQ(turned.out.substr(0, turned.out.find('\n') + 1),
              "Decoded 'photo.jpg': JPEG 7x5, EXIF orientation " + std::to_string(tc.orientation) + ": " + tc.words +
                  ", so sliced as " + shape + " (--keep-orientation slices it as stored)\n");
    EXPECT_NE(kept.out.find("Decoded 'photo.jpg': JPEG 7x5, EXIF orientation " + std::to_string(tc.orientation) +
                            " kept as stored (--keep-orientation)"),
              std::string::npos)
        << kept.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExifOrientation,
    testing::Values(
        TurnCase{1, false, [](int x, int y, int, int, int* tx, int* ty) { *tx = x, *ty = y; }, false, "as stored"},
        TurnCase{2, false, [](int x, int y, int w, int, int* tx, int* ty) { *tx = w - 1 - x, *ty = y; }, false, "mirrored left to right"},
        TurnCase{3, true, [](int x, int y, int w, int h, int* tx, int* ty) { *tx = w - 1 - x, *ty = h - 1 - y; }, false, "turned 180 degrees"},
        TurnCase{4, false, [](int x, int y, int, int h, int* tx, int* ty) { *tx = x, *ty = h - 1 - y; }, false, "mirrored top to bottom"},
        TurnCase{5, false, [](int x, int y, int, int, int* tx, int* ty) { *tx = y, *ty = x; }, true, "mirrored and turned 90 degrees counter-clockwise"},
        // A phone held upright: the stored picture's left column is the top row.
        TurnCase{6, true, [](int x, int y, int, int h, int* tx, int* ty) { *tx = h - 1 - y, *ty = x; }, true, "turned 90 degrees clockwise"},
        TurnCase{7, false, [](int x, int y, int w, int h, int* tx, int* ty) { *tx = h - 1 - y, *ty = w - 1 - x; }, true, "mirrored and turned 90 degrees clockwise"},
        TurnCase{8, false, [](int x, int y, int w, int, int* tx, int* ty) { *tx = y, *ty = w - 1 - x; }, true, "turned 90 degrees counter-clockwise"}),
    [](const testing::TestParamInfo<TurnCase>& p) { return "orientation" + std::to_string(p.param.orientation); });

// CMYK as print programs write it (inverted inks, an Adobe marker), and
// YCCK, which TurboJPEG makes of CMYK pixels: full magenta and yellow show
// red, half black a middle grey, whatever the colour transform.
TEST(JpegColour, CmykAndYcckShowWhatTheInksMake) {
    struct Ink {
        std::uint8_t c, m, y, k;  // as stored: 255 is no ink
        std::uint8_t blue, green, red;
    };
    const Ink inks[] = {{255, 0, 0, 255, 0, 0, 255}, {255, 255, 255, 128, 128, 128, 128}, {0, 255, 0, 255, 0, 255, 0}};
    for (const Ink& ink : inks) {
        SCOPED_TRACE(int(ink.red));
        Bytes cmyk;
        for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {ink.c, ink.m, ink.y, ink.k});
        ScratchDir dir;
        writeFile(dir / "print.jpg", compressJpeg(cmyk, 16, 16, TJPF_CMYK, TJSAMP_444));
        const ToolRun run = runTool({"slice", "print.jpg", "1", "1", "p"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        const Decoded piece = decode(readFile(dir / "p/piece_0_0.bmp"));
        EXPECT_EQ(piece.bitCount, 24);
        const std::vector<std::uint8_t> seen = seenAt(piece, 8, 8);
        EXPECT_NEAR(seen[0], ink.blue, 3);
        EXPECT_NEAR(seen[1], ink.green, 3);
        EXPECT_NEAR(seen[2], ink.red, 3);
    }
}

// A JFIF density becomes the pieces' resolution (300 dots per inch: 11811
// per metre), and a JPEG join carries it back in dots per inch.
TEST(JpegColour, DensityGoesIntoThePiecesAndBack) {
    Bytes jpeg = compressJpeg(rgbPattern(16, 8), 16, 8, TJPF_RGB, TJSAMP_444);
    ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
    jpeg[13] = 1;                     // dots per inch
    jpeg[14] = 0x01, jpeg[15] = 0x2C;  // 300
    jpeg[16] = 0x00, jpeg[17] = 0x96;  // 150
    ScratchDir dir;
    writeFile(dir / "scan.jpg", jpeg);
    ASSERT_EQ(runTool({"slice", "scan.jpg", "2", "1", "p"}, dir.path).status, 0);
    const Decoded piece = decode(readFile(dir / "p/piece_0_1.bmp"));
    EXPECT_EQ(le32s(piece.file, 38), 11811);
    EXPECT_EQ(le32s(piece.file, 42), 5906);
    ASSERT_EQ(runTool({"join", "p", "back.jpg"}, dir.path).status, 0);
    const Bytes back = readFile(dir / "back.jpg");
    ASSERT_GT(back.size(), 18u);
    EXPECT_EQ(back[13], 1);
    EXPECT_EQ(back[14] << 8 | back[15], 300);
    EXPECT_EQ(back[16] << 8 | back[17], 150);
}

// A lossless PNG of the 24-bit source for the output tests.
Bytes pngOf(const Bytes& rgb, int width, int height) {
    return writePng(std::uint32_t(width), std::uint32_t(height), SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, false);
}

Bytes pngRgb(const Bytes& png, int* width, int* height) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    Bytes rgb(size);
    EXPECT_EQ(spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    *width = int(ihdr.width), *height = int(ihdr.height);
    return rgb;
}

struct OutputCase {
    const char* name;
    std::string output;
    const char* kind;  // "bmp", "png", "jpeg", or "usage"
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputNames : public testing::TestWithParam<OutputCase> {};

// The format follows OUTPUT's name; any other ending is refused before any
// work, naming the formats.
TEST_P(OutputNames, TheNameSaysTheFormat) {
    const OutputCase& tc = GetParam();
    const int width = 24, height = 10;
    const Bytes rgb = rgbPattern(width, height);
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgb, width, height));
    ASSERT_EQ(runTool({"slice", "src.png", "3", "2", "p"}, dir.path).status, 0);
    const ToolRun run = runTool({"join", "p", tc.output}, dir.path);
    const std::string kind = tc.kind;
    if (kind == "usage") {
        EXPECT_EQ(run.status, 64);
        EXPECT_EQ(run.err, "bmpgrid: OUTPUT '" + tc.output +
                               "' must end in .bmp, .png, .jpg or .jpeg (or be - for standard output), which says the "
                               "format to write (see 'bmpgrid join --help')\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"p", "src.png"}));
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{tc.output, "p", "src.png"}));
    const Bytes file = readFile(dir / tc.output);
    if (kind == "bmp") {
        const Decoded joined = decode(file);
        ASSERT_EQ(joined.width, width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(seenAt(joined, x, y), (std::vector<std::uint8_t>{rgb[std::size_t((y * width + x) * 3 + 2)],
                                                                          rgb[std::size_t((y * width + x) * 3 + 1)],
                                                                          rgb[std::size_t((y * width + x) * 3)]}));
    } else if (kind == "png") {
        int w = 0, h = 0;
        EXPECT_EQ(pngRgb(file, &w, &h), rgb);
    } else {
        int w = 0, h = 0;
        const Bytes bgr = decoderBgr(file, &w, &h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // Lossy, chroma halved: close on average, each channel in its place
        // (a swap of red and blue would be off by about 100).
        double error[3] = {0, 0, 0};
        for (std::size_t i = 0; i < bgr.size(); i += 3)
            for (std::size_t ch = 0; ch < 3; ++ch) error[ch] += std::abs(int(bgr[i + ch]) - int(rgb[i + 2 - ch]));
        for (double& e : error) EXPECT_LT(e / (width * height), 8.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputNames,
                         testing::Values(OutputCase{"bmp", "out.bmp", "bmp"}, OutputCase{"bmpUpper", "OUT.BMP", "bmp"},
                                         OutputCase{"png", "out.png", "png"}, OutputCase{"jpg", "out.jpg", "jpeg"},
                                         OutputCase{"jpegMixedCase", "out.JPEG", "jpeg"},
                                         OutputCase{"tif", "out.tif", "usage"},
                                         OutputCase{"noEnding", "joined", "usage"},
                                         OutputCase{"jpgInsideTheName", "out.jpg.tmp", "usage"}),
                         [](const testing::TestParamInfo<OutputCase>& p) { return p.param.name; });

// A joined picture larger than the block of rows read back at a time, in
// both row directions and with alpha: the PNG has every pixel, top line
// first (the reader walks a bottom-up file backwards a block at a time).
TEST(OutputRows, PngOfAPictureOfManyBlocks) {
    for (const Shape shape : {Shape{700, 620, 24, false}, Shape{700, 620, 24, true}, Shape{433, 700, 32, false}}) {
        SCOPED_TRACE(std::to_string(shape.bitCount) + (shape.topDown ? " top-down" : " bottom-up"));
        ScratchDir dir;
        const Bytes source = makeBmp(shape);
        writeFile(dir / "src.bmp", source);
        ASSERT_EQ(runTool({"slice", "src.bmp", "1", "1", "p", "-q"}, dir.path).status, 0);
        ASSERT_EQ(runTool({"join", "p", "out.png", "-q"}, dir.path).status, 0);
        spng_ctx* ctx = spng_ctx_new(0);
        const Bytes png = readFile(dir / "out.png");
        spng_set_png_buffer(ctx, png.data(), png.size());
        std::size_t size = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
        Bytes rgba(size);
        ASSERT_EQ(spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0), 0);
        spng_ctx_free(ctx);
        ASSERT_EQ(size, std::size_t(shape.width) * std::size_t(shape.height) * 4);
        for (int y = 0; y < shape.height; ++y) {
            const int stored = shape.topDown ? y : shape.height - 1 - y;
            for (int x = 0; x < shape.width; ++x) {
                const std::uint8_t* p = &rgba[std::size_t(y * shape.width + x) * 4];
                ASSERT_EQ(p[0], pixelByte(x, stored, 2)) << x << "," << y;
                ASSERT_EQ(p[1], pixelByte(x, stored, 1)) << x << "," << y;
                ASSERT_EQ(p[2], pixelByte(x, stored, 0)) << x << "," << y;
                ASSERT_EQ(p[3], shape.bitCount == 32 ? pixelByte(x, stored, 3) : 255) << x << "," << y;
            }
        }
    }
}

// A phone photo larger than the band of columns a quarter turn holds at
// once (16 MiB): turned in several bands, every pixel where orientation 6
// puts it.
TEST(ExifOrientationLarge, TurnedInBands) {
    const int width = 2600, height = 2300;  // 2300 rows x 3 bytes: 2431 columns a band
    Bytes rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t((i * 7) / 3 + i / 9000);
    const Bytes photo = withSegmentAfterSoi(compressJpeg(rgb, width, height, TJPF_RGB, TJSAMP_444, 80), exifSegment(6, false));
    int w = 0, h = 0;
    const Bytes bgr = decoderBgr(photo, &w, &h);
    ScratchDir dir;
    writeFile(dir / "photo.jpg", photo);
    const ToolRun run = runTool({"slice", "photo.jpg", "1", "1", "p", "-q"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const Decoded turned = decode(readFile(dir / "p/piece_0_0.bmp"));
    ASSERT_EQ(turned.width, height);
    ASSERT_EQ(turned.rows, width);
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 3) {
            const std::vector<std::uint8_t> want(bgr.begin() + (y * width + x) * 3, bgr.begin() + (y * width + x) * 3 + 3);
            ASSERT_EQ(seenAt(turned, height - 1 - y, x), want) << "stored " << x << "," << y;
        }
}

// A lower quality gives a smaller file.
TEST(OutputQuality, QualitySetsTheJpegsSize) {
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgbPattern(64, 32), 64, 32));
    ASSERT_EQ(runTool({"slice", "src.png", "2", "2", "p"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"join", "p", "high.jpg", "--quality", "100"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"join", "p", "low.jpg", "--quality", "10"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"join", "p", "default.jpg"}, dir.path).status, 0);
    const std::size_t high = readFile(dir / "high.jpg").size(), low = readFile(dir / "low.jpg").size(),
                      middle = readFile(dir / "default.jpg").size();
    EXPECT_LT(low, middle);
    EXPECT_LT(middle, high);
}

// slice --format png: lossless pieces named .png, each replacing an older
// one, that join back to every pixel; no BMP piece is left anywhere.
TEST(PieceFormats, PngPiecesJoinBackToEveryPixel) {
    const int width = 24, height = 10;
    const Bytes rgb = rgbPattern(width, height);
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgb, width, height));
    makeDir(dir / "p");
    writeFile(dir / "p/piece_0_0.png", Bytes{'o', 'l', 'd'});
    const ToolRun run = runTool({"slice", "src.png", "3", "2", "p", "--format", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Written: p/piece_0_0.png (8x5)\n");
    EXPECT_EQ(listDir(dir / "p"), (std::vector<std::string>{"piece_0_0.png", "piece_0_1.png", "piece_0_2.png",
                                                            "piece_1_0.png", "piece_1_1.png", "piece_1_2.png"}));
    // A PNG's rows run top-down: piece_1_2 is the bottom right.
    int w = 0, h = 0;
    const Bytes corner = pngRgb(readFile(dir / "p/piece_1_2.png"), &w, &h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(corner[std::size_t((y * 8 + x) * 3 + ch)], rgb[std::size_t(((y + 5) * width + x + 16) * 3 + ch)]);
    const ToolRun joined = runTool({"join", "p", "3", "2", "back.png", "-q"}, dir.path);
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(pngRgb(readFile(dir / "back.png"), &w, &h), rgb);
    // Without counts the grid comes from the PNG pieces' names too.
    const ToolRun inferred = runTool({"join", "p", "inferred.png", "-q"}, dir.path);
    ASSERT_EQ(inferred.status, 0) << inferred.err;
    EXPECT_EQ(pngRgb(readFile(dir / "inferred.png"), &w, &h), rgb);
}

// Slices in two formats into one folder leave two files for a cell: the
// join names both instead of joining whichever it met first.
TEST(PieceFormats, TwoFilesForOneCellAreRefused) {
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgbPattern(8, 4), 8, 4));
    ASSERT_EQ(runTool({"slice", "src.png", "2", "1", "p", "-q"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"slice", "src.png", "2", "1", "p", "-q", "--format", "jpeg"}, dir.path).status, 0);
    const ToolRun run = runTool({"join", "p", "out.png", "-q"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: 'p/piece_0_0.bmp' and 'p/piece_0_0.jpg' are both piece 0,0; remove the one that "
                       "does not belong\n");
    EXPECT_FALSE(fileExists(dir / "out.png"));
}

// slice --format jpeg: .jpg pieces at the quality asked for, which join
// back (to a BMP here) close to the source.
TEST(PieceFormats, JpegPiecesJoinBack) {
    const int width = 32, height = 16;
    const Bytes rgb = rgbPattern(width, height);
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgb, width, height));
    ASSERT_EQ(runTool({"slice", "src.png", "2", "2", "high", "--format", "jpeg", "--quality", "98", "-q"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"slice", "src.png", "2", "2", "low", "--format", "jpeg", "--quality", "20", "-q"}, dir.path).status, 0);
    EXPECT_EQ(listDir(dir / "high"), (std::vector<std::string>{"piece_0_0.jpg", "piece_0_1.jpg", "piece_1_0.jpg",
                                                               "piece_1_1.jpg"}));
    EXPECT_LT(readFile(dir / "low/piece_0_0.jpg").size(), readFile(dir / "high/piece_0_0.jpg").size());
    const ToolRun joined = runTool({"join", "high", "2", "2", "back.bmp", "-q"}, dir.path);
    ASSERT_EQ(joined.status, 0) << joined.err;
    const Decoded back = decode(readFile(dir / "back.bmp"));
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.rows, height);
    double error = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                error += std::abs(int(seenAt(back, x, y)[std::size_t(ch)]) - int(rgb[std::size_t((y * width + x) * 3 + 2 - ch)]));
    EXPECT_LT(error / (width * height * 3), 3.0);
}

// A grid of mixed pieces: a BMP beside a PNG joins together, the BMP read
// as it is.
TEST(PieceFormats, MixedPiecesJoin) {
    const int width = 16, height = 8;
    const Bytes rgb = rgbPattern(width, height);
    ScratchDir dir;
    writeFile(dir / "src.png", pngOf(rgb, width, height));
    ASSERT_EQ(runTool({"slice", "src.png", "2", "1", "bmp", "-q"}, dir.path).status, 0);
    ASSERT_EQ(runTool({"slice", "src.png", "2", "1", "png", "--format", "png", "-q"}, dir.path).status, 0);
    makeDir(dir / "mixed");
    writeFile(dir / "mixed/piece_0_0.bmp", readFile(dir / "bmp/piece_0_0.bmp"));
    writeFile(dir / "mixed/piece_0_1.png", readFile(dir / "png/piece_0_1.png"));
    const ToolRun joined = runTool({"join", "mixed", "2", "1", "back.png"}, dir.path);
    ASSERT_EQ(joined.status, 0) << joined.err;
    // The lines name the user's files, not the private copies.
    EXPECT_EQ(joined.out,
              "Reconstructing 16x8 image from 2x1 grid...\n  Placed: mixed/piece_0_0.bmp at (0, 0)\n"
              "  Placed: mixed/piece_0_1.png at (8, 0)\n");
    int w = 0, h = 0;
    EXPECT_EQ(pngRgb(readFile(dir / "back.png"), &w, &h), rgb);
    EXPECT_EQ(listDir(dir / "mixed"), (std::vector<std::string>{"piece_0_0.bmp", "piece_0_1.png"}));
}

// The tool encodes PNG and JPEG pieces on several threads; BMPGRID_THREADS
// sets how many, for the programs this test starts while it lives.
struct EncodingThreads {
    explicit EncodingThreads(const char* count) { setEnvironment("BMPGRID_THREADS", count); }
    ~EncodingThreads() { setEnvironment("BMPGRID_THREADS", nullptr); }
};

// One slice as a user sees it: what it printed and every file it left.
struct SliceSeen {
    ToolRun run;
    std::vector<std::string> names;
    std::vector<Bytes> files;
};

SliceSeen sliceWith(const char* threads, const std::vector<std::string>& args, const std::string& source,
                    const char* blocked) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", readFile(source));
    makeDir(dir / "p");
    // A folder where a piece should go, which no rename replaces.
    if (*blocked) makeDir(dir / ("p/" + std::string(blocked)));
    const EncodingThreads pool(threads);
    SliceSeen seen{runTool(args, dir.path), listDir(dir / "p"), {}};
    for (const std::string& name : seen.names)
        if (name != blocked) seen.files.push_back(readFile(dir / ("p/" + name)));
    return seen;
}

struct ThreadCase {
    const char* format;
    int bitCount;
    bool topDown;
    const char* blocked;  // a piece name taken by a folder, or ""
    std::size_t written;  // pieces put in place: those the slicer cut before it
};

class PieceThreads : public ::testing::TestWithParam<ThreadCase> {};

// Many threads give what one gives, byte for byte: the same pieces, the
// same lines in the same order, and after a piece that cannot be put in
// place the same pieces before it and none after.
TEST_P(PieceThreads, SliceAsOneThreadDoes) {
    const ThreadCase& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({150, 96, tc.bitCount, tc.topDown}));
    const std::vector<std::string> args{"slice", "src.bmp", "6", "4", "p", "--format", tc.format};
    const SliceSeen one = sliceWith("1", args, dir / "src.bmp", tc.blocked);
    ASSERT_EQ(one.run.status, *tc.blocked ? 1 : 0) << one.run.err;
    ASSERT_EQ(one.files.size(), tc.written);
    ASSERT_EQ(std::count(one.run.out.begin(), one.run.out.end(), '\n'), std::ptrdiff_t(tc.written));
    for (const char* threads : {"3", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const SliceSeen many = sliceWith(threads, args, dir / "src.bmp", tc.blocked);
        EXPECT_EQ(many.run.status, one.run.status);
        EXPECT_EQ(many.run.out, one.run.out);
        EXPECT_EQ(many.run.err, one.run.err);
        EXPECT_EQ(many.names, one.names);
        EXPECT_TRUE(many.files == one.files) << "the pieces differ";
    }
}

// A join's PNG is compressed in strips on several threads: the same bytes
// on 1 thread and on 8, and every pixel (and alpha) as the pieces hold it,
// read back by libspng. The picture makes several strips of a mebibyte.
TEST(JoinThreads, PngOfManyStripsIsTheSameOnOneThreadAndMany) {
    const int width = 1000, height = 700;
    for (const int bitCount : {24, 32}) {
        SCOPED_TRACE(bitCount);
        ScratchDir dir;
        // A gradient with noise, as a photograph has: strips compressed
        // with and without the end of the one before them differ.
        Bytes bmp = makeBmp({width, height, bitCount});
        const std::size_t stride = std::size_t(strideOf(width, bitCount)), pixel = std::size_t(bitCount / 8);
        std::uint32_t random = 1;
        const auto at = [&](int x, int stored, int channel) -> std::uint8_t& {
            return bmp[54 + std::size_t(stored) * stride + std::size_t(x) * pixel + std::size_t(channel)];
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < bitCount / 8; ++c) {
                    random = random * 1664525u + 1013904223u;
                    at(x, y, c) = std::uint8_t((x + y) / 8 + c * 50 + (random >> 28));
                }
        writeFile(dir / "src.bmp", bmp);
        ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "3", "2", "p"}, dir.path).status, 0);
        Bytes first;
        for (const char* threads : {"1", "8"}) {
            const EncodingThreads pool(threads);
            const ToolRun run = runTool({"join", "-q", "p", "3", "2", "out.png"}, dir.path);
            ASSERT_EQ(run.status, 0) << run.err;
            const Bytes png = readFile(dir / "out.png");
            if (first.empty()) first = png;
            EXPECT_TRUE(png == first) << threads << " threads give other bytes";
        }
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, first.data(), first.size());
        spng_ihdr ihdr{};
        ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
        EXPECT_EQ(ihdr.color_type, bitCount == 32 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR);
        Bytes rgba(std::size_t(width) * height * 4);
        ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0), 0);
        spng_ctx_free(ctx);
        std::size_t wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* got = rgba.data() + (std::size_t(y) * width + x) * 4;
                const int stored = height - 1 - y;  // the source is bottom-up
                wrong += got[0] != at(x, stored, 2) || got[1] != at(x, stored, 1) || got[2] != at(x, stored, 0) ||
                         got[3] != (bitCount == 32 ? at(x, stored, 3) : 255);
            }
        EXPECT_EQ(wrong, 0u);
    }
}

// A join's JPEG is encoded in strips on several threads, with a restart
// marker after every row of blocks: the same bytes on 1 thread and on 8,
// and, decoded by TurboJPEG, every pixel of TurboJPEG's own encoding of the
// same picture at the same quality and subsampling (the markers change how
// the coefficients are written, not what they are). The picture makes
// three strips, their rows of blocks numbered on across each border, and
// ends in a part of a row of blocks.
TEST(JoinThreads, JpegOfManyStripsDecodesAsOneEncodingOfIt) {
    const int width = 1000, height = 1500;
    ScratchDir dir;
    Bytes bmp = makeBmp({width, height, 24, true});
    std::uint32_t random = 1;
    Bytes bgr(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                random = random * 1664525u + 1013904223u;
                const std::uint8_t v = std::uint8_t((x + y) / 8 + c * 50 + (random >> 28));
                bmp[54 + std::size_t(y) * std::size_t(strideOf(width, 24)) + std::size_t(x) * 3 + c] = v;
                bgr[(std::size_t(y) * width + x) * 3 + c] = v;
            }
    writeFile(dir / "src.bmp", bmp);
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "3", "p"}, dir.path).status, 0);
    Bytes first;
    for (const char* threads : {"1", "8"}) {
        const EncodingThreads pool(threads);
        const ToolRun run = runTool({"join", "-q", "p", "2", "3", "out.jpg"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes jpeg = readFile(dir / "out.jpg");
        if (first.empty()) first = jpeg;
        EXPECT_TRUE(jpeg == first) << threads << " threads give other bytes";
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* own = nullptr;
    unsigned long ownSize = 0;
    ASSERT_EQ(tjCompress2(encoder, bgr.data(), width, width * 3, height, TJPF_BGR, &own, &ownSize, TJSAMP_420, 90,
                          TJFLAG_ACCURATEDCT),  // libjpeg's own default
              0);
    const Bytes reference(own, own + ownSize);
    tjFree(own);
    tjDestroy(encoder);
    int w = 0, h = 0, rw = 0, rh = 0;
    const Bytes got = decoderBgr(first, &w, &h), want = decoderBgr(reference, &rw, &rh);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, PieceThreads,
                         // The slicer cuts a bottom-up source from its bottom
                         // row: picture row 2 of 4 is its second.
                         ::testing::Values(ThreadCase{"png", 32, false, "", 24}, ThreadCase{"jpeg", 24, true, "", 24},
                                           ThreadCase{"png", 24, false, "piece_2_1.png", 7},
                                           ThreadCase{"jpeg", 32, true, "piece_2_1.jpg", 13}),
                         [](const ::testing::TestParamInfo<ThreadCase>& param) {
                             const ThreadCase& c = param.param;
                             return std::string(c.format) + std::to_string(c.bitCount) +
                                    (c.topDown ? "TopDown" : "BottomUp") + (*c.blocked ? "Blocked" : "");
                         });

#ifndef _WIN32

struct Piped {
    int status;
    Bytes out;
    std::string err;
};

// Runs the tool with standard input from `input` (empty: none) and its
// standard output and error caught in files; `arrange` runs in the child
// just before the tool starts (limits, environment).
Piped runPiped(const std::vector<std::string>& args, const std::string& cwd, const std::string& input,
               const std::string& outFile = "", const std::function<void()>& arrange = {}) {
    ScratchDir capture;
    const std::string out = outFile.empty() ? capture / "out" : outFile, err = capture / "err";
    const pid_t pid = spawnTool(args, cwd, [&] {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int i = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        if (o < 0 || e < 0 || i < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(i, 0) < 0) _exit(127);
        if (arrange) arrange();
    });
    const int wstatus = waitTool(pid);
    Piped result{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, {}, {}};
    if (outFile.empty()) result.out = readFile(out);
    const Bytes e = readFile(err);
    result.err.assign(e.begin(), e.end());
    return result;
}

// A JPEG of a few hundred bytes whose header claims 23170 x 23170 pixels
// (under the pixel limit) and whose data then ends: refused at the first
// row the decoder had to make up, not after 1.6 GB of grey rows went into
// its private copy. Files may grow to 4 MiB only, which a decode carried on
// past that row would meet with a failed write instead of these words.
TEST(JpegCutShort, AHugeClaimIsRefusedAtTheFirstMissingRow) {
    Bytes big = compressJpeg(rgbPattern(64, 48), 64, 48, TJPF_RGB, TJSAMP_420);
    const std::size_t frame = findMarker(big, 0xC0), scan = findMarker(big, 0xDA);
    ASSERT_LT(scan, big.size());
    big[frame + 5] = 0x5A, big[frame + 6] = 0x82;  // 23170 rows
    big[frame + 7] = 0x5A, big[frame + 8] = 0x82;  // of 23170 pixels
    big.resize(scan + 64);
    ScratchDir dir, temporary;
    writeFile(dir / "big.jpg", big);
    const Piped run = runPiped({"slice", "big.jpg", "2", "2", "p"}, dir.path, "", "", [&] {
        setenv("TMPDIR", temporary.path.c_str(), 1);
        limitFileSize(4u << 20);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: 'big.jpg' is not a readable JPEG: Premature end of JPEG file\n");
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});  // the private copy is gone
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"big.jpg"});
}

// "-" as OUTPUT: the picture alone on standard output, byte for byte the
// file a named join writes, and every line of the joiner on standard error,
// --quiet or not, straight or tilted.
TEST(StandardStreams, OutputDashHoldsOnlyThePicture) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({9, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "3", "2", "p"}, dir.path).status, 0);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--quiet"}, {"--tilt", "7", "--seed", "5"}}) {
        std::vector<std::string> named = {"join", "p", "named.bmp"}, piped = {"join", "p", "-"};
        named.insert(named.end(), extra.begin(), extra.end());
        piped.insert(piped.end(), extra.begin(), extra.end());
        const ToolRun reference = runTool(named, dir.path);
        ASSERT_EQ(reference.status, 0) << reference.err;
        const Piped run = runPiped(piped, dir.path, "");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, readFile(dir / "named.bmp"));
        EXPECT_EQ(run.err, reference.out + reference.err);
    }
    EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"named.bmp", "p", "src.bmp"}));
}

// An OUTPUT that is standard output under another name (/dev/stdout) gets
// the picture alone too.
TEST(StandardStreams, DevStdoutHoldsOnlyThePicture) {
    if (!fileExists("/dev/stdout")) GTEST_SKIP() << "no /dev/stdout";
    ScratchDir dir, capture;
    writeFile(dir / "src.bmp", makeBmp({9, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "3", "2", "p", "-q"}, dir.path).status, 0);
    const ToolRun reference = runTool({"join", "p", "named.bmp"}, dir.path);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string into = capture / "picture.bmp";
    const Piped run = runPiped({"join", "p", "/dev/stdout"}, dir.path, "", into);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(into), readFile(dir / "named.bmp"));
    EXPECT_EQ(run.err, reference.out);
}

TEST(StandardStreams, OutputDashTakesTheFormatAsked) {
    ScratchDir dir;
    const Bytes rgb = rgbPattern(12, 6);
    writeFile(dir / "src.png", pngOf(rgb, 12, 6));
    ASSERT_EQ(runTool({"slice", "src.png", "2", "2", "p"}, dir.path).status, 0);
    const Piped png = runPiped({"join", "p", "-", "--format", "png", "-q"}, dir.path, "");
    ASSERT_EQ(png.status, 0) << png.err;
    int w = 0, h = 0;
    EXPECT_EQ(pngRgb(png.out, &w, &h), rgb);
    const Piped jpeg = runPiped({"join", "p", "-", "--format", "jpeg", "-q"}, dir.path, "");
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    decoderBgr(jpeg.out, &w, &h);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 6);
}

// A picture that cannot reach standard output is a failure.
TEST(StandardStreams, FailedWriteToStandardOutputFails) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    // One picture that fits the stream's buffer, whose write fails at the
    // flush, and one that does not, whose write fails at once: the reason
    // must be the failed write's in both.
    writeFile(dir / "small.bmp", makeBmp({9, 6, 24}));
    writeFile(dir / "large.bmp", makeBmp({300, 200, 24}));
    for (const char* picture : {"small", "large"}) {
        ASSERT_EQ(runTool({"slice", std::string(picture) + ".bmp", "3", "2", picture, "-q"}, dir.path).status, 0);
        for (const char* format : {"bmp", "png", "jpeg"}) {
            SCOPED_TRACE(std::string(picture) + " " + format);
            const Piped run = runPiped({"join", picture, "-", "-q", "--format", format}, dir.path, "", "/dev/full");
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find("bmpgrid: cannot write"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
        }
    }
}

// "-" as SOURCE: standard input, of any kind, sliced as the file would be.
TEST(StandardStreams, SourceDashReadsStandardInput) {
    ScratchDir dir;
    writeFile(dir / "src.jpg", compressJpeg(rgbPattern(20, 10), 20, 10, TJPF_RGB, TJSAMP_420));
    writeFile(dir / "src.bmp", makeBmp({20, 10, 32}));
    for (const char* name : {"src.jpg", "src.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(runTool({"slice", name, "2", "2", "fromFile", "-q"}, dir.path).status, 0);
        const Piped run = runPiped({"slice", "-", "2", "2", "fromInput", "-q"}, dir.path, dir / name);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* piece : {"piece_0_0.bmp", "piece_1_1.bmp"})
            EXPECT_EQ(readFile(dir / (std::string("fromInput/") + piece)), readFile(dir / (std::string("fromFile/") + piece))) << piece;
    }
}

// An interrupted slice into PNG pieces leaves neither its private folder of
// BMP pieces nor a half-encoded piece; the tool is held in the middle of
// encoding by a standard output that nobody reads.
TEST(StandardStreams, InterruptedPngSliceLeavesNoPrivateFiles) {
    ScratchDir dir, temporary;
    const char* old = std::getenv("TMPDIR");
    const std::string previous = old ? old : "";
    setenv("TMPDIR", temporary.path.c_str(), 1);
    writeFile(dir / "src.bmp", makeBmp({60, 60, 24}));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t pid = spawnTool({"slice", "src.bmp", "60", "60", "p", "--format", "png"}, dir.path, [&] {
        if (dup2(ends[1], 1) < 0) _exit(127);
        close(ends[0]);
    });
    close(ends[1]);
    // 3,600 lines fill any pipe: wait until encoded pieces appear and stop.
    std::size_t before = 0, now = 0;
    for (int i = 0; i < 1200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = fileExists(dir / "p") ? listDir(dir / "p").size() : 0;
        if (now > 100 && now == before) break;
        before = now;
    }
    EXPECT_GT(now, 100u) << "the tool did not start encoding";
    kill(pid, SIGINT);
    const int wstatus = waitTool(pid);
    close(ends[0]);
    if (old) setenv("TMPDIR", previous.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) << wstatus;
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    for (const std::string& name : listDir(dir / "p"))
        EXPECT_EQ(name.substr(name.size() - 4), ".png") << name;  // no temporary file left beside
}

#endif  // _WIN32

#else

TEST(CliCodecs, PngAndJpeg) { GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)"; }

#endif

}  // namespace
