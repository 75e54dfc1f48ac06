// The tilted placement gives the same canvas on every processor and C
// runtime, by the per-pixel rule and by the joiner's fast placement. rand() differs between C runtimes, so the draws here are fixed;
// the expected canvases were recorded once, as FNV-1a hashes, on x86-64 and
// must come out the same on aarch64, armhf and Windows.
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fast_paste.h"
#include "sample_offsets.h"
#include "support/bmp_fixture.h"
#include "tilt.h"

namespace {

using namespace mosarel;

struct Placement {
    int width;
    int height;
    int bitCount;
    int draw;        // the 15-bit value of the piece's rand() draw
    int maxTilt;     // degrees
    const char* angle;  // the angle as the placement line prints it
    std::uint64_t canvasHash;
};

void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.width << "x" << p.height << "x" << p.bitCount << " draw " << p.draw << " max " << p.maxTilt;
}

std::uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3u;
    }
    return hash;
}

class PlacementTable : public testing::TestWithParam<Placement> {};

// One piece laid as the joiner lays the only piece of a 1 x 1 grid: on a
// white canvas grown by the tilt margin, turned about its centre, by the
// per-pixel rule and by the joiner's fast placement in every version of its
// inner loop this processor runs. All must give the recorded canvas.
TEST_P(PlacementTable, CanvasMatchesTheRecordedHash) {
    const Placement& p = GetParam();
    const std::int32_t margin = tiltMargin(p.maxTilt, &p.width, 1, &p.height, 1);
    const int canvasW = p.width + 2 * margin, canvasH = p.height + 2 * margin;
    ASSERT_GT(canvasW, 0);
    ASSERT_GT(canvasH, 0);
    const int bytesPerPixel = p.bitCount / 8;
    const int canvasStride = fixture::strideOf(canvasW, p.bitCount);
    const fixture::Bytes file = fixture::makeBmp({p.width, p.height, p.bitCount, false, 40, 0, 3});
    const std::vector<unsigned char> piece(file.begin() + 54, file.end());
    const double angle = tiltFromDraw(p.draw, p.maxTilt);

    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", angle);
    EXPECT_STREQ(printed, p.angle);

    using Paste = void (*)(unsigned char*, std::int32_t, std::int32_t, std::int32_t, const unsigned char*,
                           std::int32_t, std::int32_t, std::int32_t, std::int64_t, std::int64_t, double, std::int32_t);
    const auto check = [&](const char* how, const std::function<void(unsigned char*)>& paste) {
        std::vector<unsigned char> canvas(std::size_t(canvasStride) * std::size_t(canvasH), 255);
        paste(canvas.data());
        char hash[32];
        std::snprintf(hash, sizeof hash, "0x%016" PRIX64, fnv1a(canvas));
        EXPECT_EQ(fnv1a(canvas), p.canvasHash) << how << ": canvas hash " << hash;
    };
    const auto with = [&](Paste paste) {
        return [&, paste](unsigned char* canvas) {
            paste(canvas, canvasW, canvasH, canvasStride, piece.data(), p.width, p.height,
                  fixture::strideOf(p.width, p.bitCount), margin + p.width / 2, margin + p.height / 2, angle,
                  bytesPerPixel);
        };
    };
    check("per-pixel rule", with(&rotatePaste));
    check("fast placement", with(&fastRotatePaste));
    SampleFunction versions[4];
    const int count = runnableSampleOffsets(versions);
    for (int v = 0; v < count; ++v) {
        const std::string how = "fast placement, inner loop version " + std::to_string(v);
        check(how.c_str(), [&](unsigned char* canvas) {
            fastRotatePasteWith(versions[v], canvas, canvasW, canvasH, canvasStride, piece.data(), p.width,
                                p.height, fixture::strideOf(p.width, p.bitCount), margin + p.width / 2,
                                margin + p.height / 2, angle, bytesPerPixel);
        });
    }
}

// Piece sizes odd and even, wide and tall, both depths; draws at both ends,
// both sides of the middle and in between; maximum tilts up to 180 degrees.
// A build that fuses multiply-adds gives other hashes for the last rows.
INSTANTIATE_TEST_SUITE_P(
    FixedDraws, PlacementTable,
    testing::Values(Placement{1, 1, 24, 0, 180, "-180.0", 0xA8BE902F5D026E31u},
                    Placement{1, 1, 32, 32767, 180, "180.0", 0xBBE1C6EB89041891u},
                    Placement{2, 3, 24, 16383, 45, "-0.0", 0x33B77E7D93F9D626u},
                    Placement{2, 3, 32, 16384, 45, "0.0", 0x22EB6EF7B06DE5D1u},
                    Placement{5, 4, 24, 24575, 90, "45.0", 0xEB04BFE99D565978u},
                    Placement{5, 4, 32, 8191, 90, "-45.0", 0x7E2E67487987F4FDu},
                    Placement{7, 7, 24, 32767, 90, "90.0", 0xD18C37CA3001877Eu},
                    Placement{7, 7, 32, 0, 90, "-90.0", 0x365F06211F6E6E99u},
                    Placement{16, 9, 24, 1234, 12, "-11.1", 0xE917FFB61FBFC2CFu},
                    Placement{16, 9, 32, 30001, 12, "10.0", 0x70EEE28DD8B831E1u},
                    Placement{9, 16, 24, 20000, 30, "6.6", 0x1347D0729A7BF7BAu},
                    Placement{9, 16, 32, 12000, 30, "-8.0", 0x29CBB00864A22351u},
                    Placement{31, 17, 24, 27306, 180, "120.0", 0x9A2FAC57EAEF2D62u},
                    Placement{31, 17, 32, 5461, 180, "-120.0", 0x4411844036A5C229u},
                    Placement{40, 3, 24, 29127, 135, "105.0", 0x39E46083C2D72592u},
                    Placement{40, 3, 32, 3640, 135, "-105.0", 0xF19BD67C08B00C4Du},
                    Placement{64, 48, 24, 17000, 5, "0.2", 0x467DDE7408858B25u},
                    Placement{64, 48, 32, 100, 60, "-59.6", 0xE8C0044A16F2C21Du},
                    Placement{33, 33, 24, 32767, 180, "180.0", 0x9F0BF2FB1C269491u},
                    Placement{33, 33, 32, 16000, 180, "-4.2", 0xB903CA1A4707C421u},
                    // Diagonal turns of larger pieces: here a fused multiply-add
                    // moves some samples across a pixel edge.
                    Placement{64, 48, 24, 0, 45, "-45.0", 0xA0A6D0B666DCD67Eu},
                    Placement{64, 48, 32, 32767, 45, "45.0", 0xF8DE63DAC5B8ADA5u},
                    Placement{70, 26, 24, 0, 135, "-135.0", 0x590863ABAA3F7A98u},
                    Placement{67, 56, 32, 32767, 135, "135.0", 0xCBEDBAE5B30A142Du}));

}  // namespace
