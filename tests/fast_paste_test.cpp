// The joiner's fast tilted placement against rotatePaste, the per-pixel rule
// it replaces: every canvas byte must come out the same.
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fast_paste.h"
#include "tilt.h"

namespace {

using namespace mosarel;

struct Placement {
    int canvasW, canvasH;
    int pw, ph;
    std::int64_t centreX, centreY;
    double angle;
    int bytesPerPixel;
};

std::string describe(const Placement& p) {
    std::ostringstream text;
    text.precision(17);
    text << p.pw << "x" << p.ph << " piece at (" << p.centreX << "," << p.centreY << ") on " << p.canvasW << "x"
         << p.canvasH << " canvas, " << p.bytesPerPixel << " bytes/pixel, angle " << p.angle;
    return text.str();
}

int strideOf(int width, int bytesPerPixel) { return (width * bytesPerPixel + 3) / 4 * 4; }

// Both placements on copies of one canvas of random bytes (so that a pixel
// written with the wrong source, or written when it should not be, shows
// whatever was there), with a guard band on both sides. Returns the index
// of the first differing byte, or -1.
long firstDifferenceWith(SampleFunction sample, const Placement& p, std::mt19937& random) {
    constexpr int kGuard = 32;
    const int canvasStride = strideOf(p.canvasW, p.bytesPerPixel);
    const int pieceStride = strideOf(p.pw, p.bytesPerPixel);
    std::vector<unsigned char> piece(static_cast<std::size_t>(pieceStride) * static_cast<std::size_t>(p.ph));
    for (auto& byte : piece) byte = static_cast<unsigned char>(random());
    std::vector<unsigned char> expected(static_cast<std::size_t>(canvasStride) * static_cast<std::size_t>(p.canvasH) +
                                        2 * kGuard);
    for (auto& byte : expected) byte = static_cast<unsigned char>(random());
    std::vector<unsigned char> actual = expected;

    rotatePaste(expected.data() + kGuard, p.canvasW, p.canvasH, canvasStride, piece.data(), p.pw, p.ph, pieceStride,
                p.centreX, p.centreY, p.angle, p.bytesPerPixel);
    fastRotatePasteWith(sample, actual.data() + kGuard, p.canvasW, p.canvasH, canvasStride, piece.data(), p.pw,
                        p.ph, pieceStride, p.centreX, p.centreY, p.angle, p.bytesPerPixel);
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i]) return static_cast<long>(i) - kGuard;
    return -1;
}

// The same for every version of the inner loop this processor runs (the
// portable one and any wider one), and for the version the joiner picks.
long firstDifference(const Placement& p, std::mt19937& random) {
    SampleFunction versions[4];
    const int count = runnableSampleOffsets(versions);
    for (int v = 0; v < count; ++v) {
        const long at = firstDifferenceWith(versions[v], p, random);
        if (at != -1) {
            ADD_FAILURE() << "inner loop version " << v;
            return at;
        }
    }
    return firstDifferenceWith(bestSampleOffsets(), p, random);
}

// Angles where the floors fall unevenly: exact multiples of 90 degrees
// (whose cosine or sine is a tiny non-zero value), the doubles right next
// to them, and values a hair away.
std::vector<double> awkwardAngles() {
    std::vector<double> angles;
    for (double base : {0.0, 90.0, -90.0, 180.0, -180.0, 270.0, 45.0, -45.0, 360.0}) {
        angles.push_back(base);
        angles.push_back(std::nextafter(base, 1e9));
        angles.push_back(std::nextafter(base, -1e9));
        angles.push_back(base + 1e-9);
        angles.push_back(base - 1e-9);
        angles.push_back(base + 3.05e-5);  // the smallest tilt a draw gives, at a maximum of 1 degree
    }
    return angles;
}

// A uniform double in [low, high) from the generator's own bits, the same
// on every platform.
double uniform(std::mt19937& random, double low, double high) {
    return low + (high - low) * (static_cast<double>(random()) / 4294967296.0);
}

int between(std::mt19937& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
}

// A piece of the given size somewhere on, around or beside the canvas.
Placement randomPlacement(std::mt19937& random, int pw, int ph, double angle, int bytesPerPixel) {
    Placement p{};
    p.pw = pw;
    p.ph = ph;
    p.canvasW = between(random, 1, 60);
    p.canvasH = between(random, 1, 60);
    p.centreX = between(random, -pw - 4, p.canvasW + pw + 4);
    p.centreY = between(random, -ph - 4, p.canvasH + ph + 4);
    p.angle = angle;
    p.bytesPerPixel = bytesPerPixel;
    return p;
}

TEST(FastPaste, MatchesTheRuleAtAwkwardAngles) {
    std::mt19937 random(2026);
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {1, 5}, {4, 2},
                                                    {5, 3}, {6, 4}, {7, 7}, {8, 5}, {13, 9}, {20, 21}};
    for (double angle : awkwardAngles())
        for (const auto& size : sizes)
            for (int bytesPerPixel : {3, 4}) {
                // Centred on a roomy canvas, then at random spots partly off it.
                Placement centred{64, 64, size.first, size.second, 32, 32, angle, bytesPerPixel};
                ASSERT_EQ(firstDifference(centred, random), -1) << describe(centred);
                for (int k = 0; k < 4; ++k) {
                    const Placement p = randomPlacement(random, size.first, size.second, angle, bytesPerPixel);
                    ASSERT_EQ(firstDifference(p, random), -1) << describe(p);
                }
            }
}

TEST(FastPaste, MatchesTheRuleAtRandomAnglesSizesAndPositions) {
    std::mt19937 random(10);
    for (int i = 0; i < 6000; ++i) {
        // Mostly small tilts, as the joiner draws them, and any angle at all.
        const double angle = i % 3 == 0 ? uniform(random, -720.0, 720.0) : uniform(random, -12.0, 12.0);
        const int pw = between(random, 1, i % 10 == 0 ? 90 : 24);
        const int ph = between(random, 1, i % 10 == 5 ? 90 : 24);
        const Placement p = randomPlacement(random, pw, ph, angle, i % 2 ? 3 : 4);
        ASSERT_EQ(firstDifference(p, random), -1) << describe(p);
    }
}

TEST(FastPaste, MatchesTheRuleForTheJoinersOwnDraws) {
    // Every draw a maximum of 10 degrees can give, at the edges of the range
    // and spread across it, on a large piece whose box is clipped by the
    // canvas on one side.
    std::mt19937 random(7);
    for (int u = 0; u <= 32767; u += 97) {
        for (int bytesPerPixel : {3, 4}) {
            Placement p{140, 90, 101, 64, 60, 40, tiltFromDraw(u, 10.0), bytesPerPixel};
            if (u % 2) p.centreX = 125;  // the right part of the turned piece falls off
            ASSERT_EQ(firstDifference(p, random), -1) << describe(p) << ", draw " << u;
        }
    }
}

// A window of the piece's rows, as the tilted join's bands hold them: the
// rows a placement samples, piece row r at slot r mod `slots` of a block
// that has room for more than them or for exactly them (without room after
// the last slot, where a 3-byte pixel cannot be fetched as 4 bytes).
// Every version of the inner loop must draw from it what the per-pixel
// rule draws from the whole piece.
TEST(FastPaste, MatchesTheRuleFromAWindowThatWrapsRoundItsBlock) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        SampleFunction versions[4];
        const int count = runnableSampleOffsets(versions);
        for (int i = 0; i < 300; ++i) {
            const double angle = i % 4 == 0 ? uniform(random, -360.0, 360.0) : uniform(random, -45.0, 45.0);
            const int bytesPerPixel = i % 2 ? 3 : 4;
            // Now and then rows of several blocks of the inner loop's offsets.
            const bool wide = i % 10 == 0;
            Placement p = randomPlacement(random, between(random, 1, wide ? 700 : 120), between(random, 1, 80), angle,
                                          bytesPerPixel);
            p.canvasW = between(random, 1, wide ? 800 : 150);
            const int canvasStride = strideOf(p.canvasW, bytesPerPixel);
            const int pieceStride = strideOf(p.pw, bytesPerPixel);
            std::vector<unsigned char> piece(std::size_t(pieceStride) * std::size_t(p.ph));
            for (auto& byte : piece) byte = static_cast<unsigned char>(random());
            std::vector<unsigned char> expected(std::size_t(canvasStride) * std::size_t(p.canvasH));
            for (auto& byte : expected) byte = static_cast<unsigned char>(random());
            const std::vector<unsigned char> before = expected;
            rotatePaste(expected.data(), p.canvasW, p.canvasH, canvasStride, piece.data(), p.pw, p.ph, pieceStride,
                        p.centreX, p.centreY, p.angle, bytesPerPixel);

            PastePlan plan;
            planRotatePaste(p.canvasW, p.canvasH, p.pw, p.ph, p.centreX, p.centreY, p.angle, &plan);
            if (plan.runs.empty()) {
                EXPECT_TRUE(expected == before) << describe(p);
                continue;
            }
            const int held = plan.highRow - plan.lowRow + 1;
            const int slots = held + between(random, 0, 3);
            const bool roomAfter = random() % 2 == 0;
            std::vector<unsigned char> block(std::size_t(slots) * std::size_t(pieceStride) + (roomAfter ? 4 : 0));
            for (auto& byte : block) byte = static_cast<unsigned char>(random());
            for (int r = plan.lowRow; r <= plan.highRow; ++r)
                std::copy_n(piece.begin() + std::ptrdiff_t(r) * pieceStride, pieceStride,
                            block.begin() + std::ptrdiff_t(r % slots) * pieceStride);
            const HeldRows rows{block.data(), pieceStride, slots, block.size()};
            for (int v = 0; v < count; ++v) {
                std::vector<unsigned char> actual = before;
                pastePlanned(versions[v], plan, actual.data(), canvasStride, rows, bytesPerPixel);
                ASSERT_TRUE(actual == expected) << describe(p) << ", rows " << plan.lowRow << " to " << plan.highRow
                                                << " in " << slots << " slots, inner loop version " << v
                                                << ", seed " << seed;
            }
        }
    }
}

TEST(FastPaste, PortableInnerLoopIsAmongTheVersions) {
    SampleFunction versions[4];
    ASSERT_GE(runnableSampleOffsets(versions), 1);
    EXPECT_EQ(versions[0], &sampleOffsetsPortable);
}

TEST(FastPaste, LeavesTheCanvasAloneForAnEmptyPiece) {
    std::mt19937 random(3);
    for (const Placement& p : {Placement{8, 8, 0, 5, 4, 4, 10.0, 3}, Placement{8, 8, 5, 0, 4, 4, -10.0, 4}})
        EXPECT_EQ(firstDifference(p, random), -1) << describe(p);
}

}  // namespace
