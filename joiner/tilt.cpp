#include "tilt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mosarel {

std::int32_t tiltMargin(double maxTilt, const std::int32_t* colWidth, int columns,
                        const std::int32_t* rowHeight, int rows) {
    std::int32_t maxDim = 0;
    for (int c = 0; c < columns; ++c) maxDim = std::max(maxDim, colWidth[c]);
    for (int r = 0; r < rows; ++r) maxDim = std::max(maxDim, rowHeight[r]);
    // Piece sizes are bounded by what a BMP can hold, so this stays far
    // inside 32 bits.
    return static_cast<std::int32_t>(std::ceil(static_cast<double>(maxDim) * std::sin(maxTilt * DEG_TO_RAD))) + 2;
}

int drawTilt() {
    constexpr unsigned kRange = 32768;
    constexpr unsigned kSpan = static_cast<unsigned>(RAND_MAX) + 1u;
    static_assert(kSpan % kRange == 0, "rand() must cover a multiple of 32768 values");
    return static_cast<int>(static_cast<unsigned>(std::rand()) / (kSpan / kRange));
}

double tiltFromDraw(int u, double maxTilt) {
    const double f = (static_cast<double>(u) * RAND_SCALE) * 2.0 - 1.0;
    return f * maxTilt;
}

double randomTilt(double maxTilt) { return tiltFromDraw(drawTilt(), maxTilt); }

void rotatePaste(unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                 std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw,
                 std::int32_t ph, std::int32_t pieceStride, std::int64_t centreX,
                 std::int64_t centreY, double angleDegrees, std::int32_t bytesPerPixel) {
    if (pw <= 0 || ph <= 0) return;  // no source pixel to sample
    const double theta = angleDegrees * DEG_TO_RAD;
    const double co = std::cos(theta);
    const double si = std::sin(theta);
    const double hw = pw * 0.5;
    const double hh = ph * 0.5;

    const double cornerX[4] = {-hw, hw, hw, -hw};
    const double cornerY[4] = {-hh, -hh, hh, hh};
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = cornerX[i] * co - cornerY[i] * si;
        const double y = cornerX[i] * si + cornerY[i] * co;
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }

    const auto pixelBytes = static_cast<std::size_t>(bytesPerPixel);
    // Only offsets whose destination lies on the canvas can change a byte,
    // so the box is clipped to the canvas: what it skips would fail the
    // bounds test anyway, and a piece far larger than the canvas costs no
    // more than the canvas itself.
    const std::int64_t firstX = std::max(static_cast<std::int64_t>(std::floor(minX)), -centreX);
    const std::int64_t lastX = std::min(static_cast<std::int64_t>(std::ceil(maxX)), canvasW - 1 - centreX);
    const std::int64_t firstY = std::max(static_cast<std::int64_t>(std::floor(minY)), -centreY);
    const std::int64_t lastY = std::min(static_cast<std::int64_t>(std::ceil(maxY)), canvasH - 1 - centreY);
    for (std::int64_t dy = firstY; dy <= lastY; ++dy) {
        const std::int64_t destY = centreY + dy;
        const double dyCo = static_cast<double>(dy) * co;
        const double dySi = static_cast<double>(dy) * si;
        for (std::int64_t dx = firstX; dx <= lastX; ++dx) {
            const std::int64_t destX = centreX + dx;
            // The inverse turn of the destination offset, moved to the
            // piece's corner.
            const auto sx = static_cast<std::int64_t>(std::floor((static_cast<double>(dx) * co + dySi) + hw));
            const auto sy = static_cast<std::int64_t>(std::floor((dyCo - static_cast<double>(dx) * si) + hh));
            if (sx < 0 || sx >= pw || sy < 0 || sy >= ph) continue;
            if (destX < 0 || destX >= canvasW || destY < 0 || destY >= canvasH) continue;
            std::memcpy(canvas + static_cast<std::size_t>(destY) * static_cast<std::size_t>(canvasStride) +
                            static_cast<std::size_t>(destX) * pixelBytes,
                        piece + static_cast<std::size_t>(sy) * static_cast<std::size_t>(pieceStride) +
                            static_cast<std::size_t>(sx) * pixelBytes,
                        pixelBytes);
        }
    }
}

}  // namespace mosarel
