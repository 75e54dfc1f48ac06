// Tilted placement: the margin the canvas grows by, each piece's random
// angle, and drawing a turned piece by nearest-neighbour sampling.
//
// All of it is double arithmetic evaluated exactly as written; the library
// is compiled without floating-point contraction so that no compiler fuses
// a multiply and an add and the results agree on every processor.
#ifndef MOSAREL_TILT_H
#define MOSAREL_TILT_H

#include <cstdint>

namespace mosarel {

constexpr double DEG_TO_RAD = 0.017453292519943295;  // pi / 180
constexpr double RAND_SCALE = 3.051850947599719e-05;  // 1 / 32767

// The margin added on every side of the canvas so that a piece turned by up
// to maxTilt degrees stays on it: ceil(maxDim x sin(maxTilt)) + 2, where
// maxDim is the largest column width or row height (0 at least). The sign
// of maxTilt is kept, so a negative maximum can give a negative margin.
std::int32_t tiltMargin(double maxTilt, const std::int32_t* colWidth, int columns,
                        const std::int32_t* rowHeight, int rows);

// The next value of the process's rand(), brought into 0 to 32767 by
// keeping its high bits (this C library's RAND_MAX may be larger).
int drawTilt();

// The angle in degrees for a draw u from 0 to 32767: from -maxTilt (u = 0)
// to +maxTilt (u = 32767), never exactly 0.
double tiltFromDraw(int u, double maxTilt);

// tiltFromDraw(drawTilt(), maxTilt): one draw per tilted piece.
double randomTilt(double maxTilt);

// Pastes the piece turned by angleDegrees about its centre, which lands on
// canvas pixel (centreX, centreY). Both images are in stored-row order; a
// positive angle carries the piece's right edge toward later stored rows.
// Every destination pixel is bounds-checked against the canvas and every
// source pixel against the piece: nothing outside either is touched.
void rotatePaste(unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                 std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw,
                 std::int32_t ph, std::int32_t pieceStride, std::int64_t centreX,
                 std::int64_t centreY, double angleDegrees, std::int32_t bytesPerPixel);

}  // namespace mosarel

#endif
