// The tilted placement arithmetic, driven with chosen draws and angles.
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "tilt.h"

namespace {

using namespace mosarel;

// Copies the object representation with memcpy, since reading a double through an integer pointer
// would break the aliasing rules. Comparing bits also tells apart values that == treats as equal,
// such as 0.0 and -0.0.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(TiltConstants, HaveTheirExactBitPatterns) {
    EXPECT_EQ(bitsOf(DEG_TO_RAD), 0x3F91DF46A2529D39u);
    EXPECT_EQ(bitsOf(RAND_SCALE), 0x3F00002000400080u);
}

TEST(TiltMargin, FollowsTheSineOfTheSignedMaximum) {
    struct Case {
        double maxTilt;
        std::vector<std::int32_t> widths;
        std::vector<std::int32_t> heights;
        std::int32_t margin;
    };
    // The expected margin is ceil(largest measure x sin(maximum)) + 2, with the sign of the sine
    // kept. For 100 pixels, -200 degrees has a sine of +0.342, so ceil(34.2) + 2 = 37, while 200
    // degrees gives ceil(-34.2) + 2 = -32. A margin can therefore be negative.
    const std::vector<Case> cases = {
        {10, {100, 40}, {60}, 20},     // ceil(17.36...) + 2
        {10, {40}, {30, 100}, 20},     // the largest measure may be a row height
        {90, {100}, {100}, 102},       // maxDim + 2
        {-10, {100}, {100}, -15},      // ceil(-17.36...) + 2
        {-200, {100}, {100}, 37},
        {200, {100}, {100}, -32},
        {45, {0}, {0}, 2},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(tiltMargin(tc.maxTilt, tc.widths.data(), int(tc.widths.size()), tc.heights.data(),
                             int(tc.heights.size())),
                  tc.margin)
            << "max tilt " << tc.maxTilt;
    }
}

TEST(TiltAngle, SpansThePlusMinusRangeAndIsNeverZero) {
    EXPECT_EQ(tiltFromDraw(0, 30.0), -30.0);
    EXPECT_EQ(tiltFromDraw(32767, 30.0), 30.0);
    // 32767 is odd, so no draw falls on the middle. 16383 gives 32766 / 32767 - 1, about -3.05e-5,
    // and 16384 gives the same distance above zero.
    for (int u : {16383, 16384}) {
        const double f = tiltFromDraw(u, 1.0);
        EXPECT_NE(f, 0.0);
        EXPECT_NEAR(std::abs(f), 3.05e-5, 0.01e-5);
    }
    EXPECT_LT(tiltFromDraw(16383, 1.0), 0.0);
    EXPECT_GT(tiltFromDraw(16384, 1.0), 0.0);
    // A negative maximum mirrors the range.
    EXPECT_EQ(tiltFromDraw(0, -7.0), 7.0);
}

TEST(TiltAngle, MultipliesByTheScaleRatherThanDividing) {
    // For some draws u x (1/32767) and u / 32767 round apart; the draws are
    // scaled by the constant, so those draws give the multiplied result.
    int differing = 0;
    for (int u = 0; u <= 32767; ++u) {
        const double multiplied = (u * RAND_SCALE) * 2.0 - 1.0;
        const double divided = (u / 32767.0) * 2.0 - 1.0;
        // Only draws where the two formulas disagree can show which one the code uses, so the
        // others are passed over.
        if (multiplied != divided) {
            ++differing;
            EXPECT_EQ(tiltFromDraw(u, 1.0), multiplied) << "u " << u;
        }
    }
    // Pins how many of the 32768 draws round apart. Without it the test would pass without
    // comparing anything if both formulas came out equal here.
    EXPECT_EQ(differing, 190);
}

TEST(TiltDraw, StaysInFifteenBits) {
    srand(1);
    int low = 32767, high = 0;
    for (int i = 0; i < 20000; ++i) {
        const int u = drawTilt();
        ASSERT_GE(u, 0);
        ASSERT_LE(u, 32767);
        low = std::min(low, u);
        high = std::max(high, u);
    }
    // 20000 draws over 32768 values should put about 61 in the lowest hundred and as many in the
    // highest, so an even spread reaches both ends.
    EXPECT_LT(low, 100);
    EXPECT_GT(high, 32667);
}

// A canvas with a guard band of sentinel bytes on both sides, so that a
// write outside it shows even without a memory checker.
struct TestCanvas {
    // Counted in bytes on each side. A stray write that lands further out than this misses the
    // band.
    static constexpr int kGuard = 64;
    TestCanvas(int w, int h, int bpp) : width(w), height(h), bytesPerPixel(bpp) {
        // Rows are padded to a multiple of four bytes: 7 pixels of 3 bytes take 21, and (21 + 3) /
        // 4 * 4 = 24.
        stride = (w * bpp + 3) / 4 * 4;
        bytes.assign(std::size_t(stride * h + 2 * kGuard), 255);
    }
    unsigned char* pixels() { return bytes.data() + kGuard; }
    // Source pixel index held by the canvas pixel, or -1 while it is white.
    int sourceAt(int x, int y) const {
        // One channel is enough because numberedPiece gives every byte of a pixel the same value.
        // As 255 means white, a piece may hold at most 255 pixels, numbered 0 to 254.
        const unsigned char* p = bytes.data() + kGuard + y * stride + x * bytesPerPixel;
        return p[0] == 255 ? -1 : p[0];
    }
    bool guardsIntact() const {
        // Walks the leading band forwards and the trailing band backwards in one loop.
        for (int i = 0; i < kGuard; ++i)
            if (bytes[std::size_t(i)] != 255 || bytes[bytes.size() - 1 - std::size_t(i)] != 255) return false;
        return true;
    }
    int width, height, bytesPerPixel, stride;
    std::vector<unsigned char> bytes;
};

// A piece whose pixel i (row-major) holds the value i in every byte.
std::vector<unsigned char> numberedPiece(int pw, int ph, int bpp, int* pieceStride) {
    *pieceStride = (pw * bpp + 3) / 4 * 4;
    // Padding stays 0, which differs from white, so padding pasted by mistake would count as
    // source pixel 0.
    std::vector<unsigned char> piece(std::size_t(*pieceStride * ph), 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            for (int ch = 0; ch < bpp; ++ch) piece[std::size_t(y * *pieceStride + x * bpp + ch)] = std::uint8_t(y * pw + x);
    return piece;
}

// How many canvas pixels were written, and how often each source pixel.
std::map<int, int> written(const TestCanvas& canvas, int* count) {
    // A source pixel that never landed has no entry, so callers get the number missing by
    // subtracting size() from the piece's pixel count.
    std::map<int, int> times;
    *count = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.sourceAt(x, y) >= 0) {
                ++*count;
                ++times[canvas.sourceAt(x, y)];
            }
    return times;
}

TEST(RotatePaste, AngleZeroPlacesEverySourcePixelOnce) {
    for (int pw : {4, 5}) {
        for (int ph : {2, 3}) {
            int pieceStride = 0;
            const auto piece = numberedPiece(pw, ph, 3, &pieceStride);
            TestCanvas canvas(12, 10, 3);
            rotatePaste(canvas.pixels(), canvas.width, canvas.height, canvas.stride, piece.data(), pw, ph,
                        pieceStride, 6, 5, 0.0, 3);
            int count = 0;
            written(canvas, &count);
            // The total rules out extra pixels outside the rectangle, which the loop below does
            // not look at.
            EXPECT_EQ(count, pw * ph) << pw << "x" << ph;
            // The piece's corner is the centre less half its size, rounded down: widths 4 and 5
            // both start at column 6 - 2 = 4, and heights 2 and 3 both start at row 4.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    EXPECT_EQ(canvas.sourceAt(6 - pw / 2 + x, 5 - ph / 2 + y), y * pw + x) << pw << "x" << ph;
        }
    }
}

TEST(RotatePaste, QuarterTurnsAreNotClean) {
    // cos(90 degrees) is about 6e-17, not 0: the floors fall unevenly.
    struct Case {
        double angle;
        int pixelsWritten;
        int sourcePixelsMissing;
    };
    // The counts fit together: at 90 degrees 8 - 2 = 6 source pixels land, one of them twice,
    // making 7 written; at -90 degrees 7 land, one twice, making 8.
    for (const Case& tc : {Case{90.0, 7, 2}, Case{-90.0, 8, 1}}) {
        int pieceStride = 0;
        const auto piece = numberedPiece(4, 2, 3, &pieceStride);
        TestCanvas canvas(10, 10, 3);
        rotatePaste(canvas.pixels(), canvas.width, canvas.height, canvas.stride, piece.data(), 4, 2, pieceStride,
                    5, 5, tc.angle, 3);
        int count = 0;
        const auto times = written(canvas, &count);
        EXPECT_EQ(count, tc.pixelsWritten) << tc.angle;
        EXPECT_EQ(8 - int(times.size()), tc.sourcePixelsMissing) << tc.angle;
        int twice = 0;
        for (const auto& entry : times) twice += entry.second == 2;
        EXPECT_EQ(twice, 1) << tc.angle;
    }
}

TEST(RotatePaste, PositiveAngleTurnsTheRightEdgeTowardLaterRows) {
    int pieceStride = 0;
    const auto piece = numberedPiece(5, 1, 4, &pieceStride);
    TestCanvas canvas(11, 11, 4);
    rotatePaste(canvas.pixels(), canvas.width, canvas.height, canvas.stride, piece.data(), 5, 1, pieceStride, 5, 5,
                60.0, 4);
    int rightmostY = -1, leftmostY = -1;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            // Pixel 4 is the right end of the row and pixel 0 the left. Two pixels from the centre
            // at 60 degrees is about 1.7 rows, enough to leave row 5.
            if (canvas.sourceAt(x, y) == 4) rightmostY = y;
            if (canvas.sourceAt(x, y) == 0 && leftmostY < 0) leftmostY = y;
        }
    // Both ends must have been found first: a leftmostY still at -1 would pass the last check
    // below.
    ASSERT_GE(rightmostY, 0);
    ASSERT_GE(leftmostY, 0);
    EXPECT_GT(rightmostY, 5);
    EXPECT_LT(leftmostY, 5);
}

TEST(RotatePaste, NothingLandsOutsideTheCanvas) {
    int pieceStride = 0;
    const auto piece = numberedPiece(9, 7, 3, &pieceStride);
    for (double angle : {0.0, 33.0, -71.0, 180.0}) {
        // The 9 x 7 piece is larger than the 7 x 5 canvas, so it overhangs even near the middle.
        // The last two centres lie outside the canvas, one to the left and one past the right and
        // bottom.
        for (auto centre : {std::pair<int, int>{0, 0}, {6, 5}, {-3, 2}, {7, 9}}) {
            TestCanvas canvas(7, 5, 3);
            rotatePaste(canvas.pixels(), canvas.width, canvas.height, canvas.stride, piece.data(), 9, 7,
                        pieceStride, centre.first, centre.second, angle, 3);
            // The piece's values run from 0 to 62, never 255, so any of its bytes written into a
            // guard band changes it.
            EXPECT_TRUE(canvas.guardsIntact()) << angle << " at " << centre.first << "," << centre.second;
        }
    }
}

}  // namespace
