// The tilted placement the joiner uses: the same pixels as rotatePaste, found
// row by row instead of by testing every pixel of the turned box.
#ifndef MOSAREL_FAST_PASTE_H
#define MOSAREL_FAST_PASTE_H

#include <cstdint>

#include "sample_offsets.h"

namespace mosarel {

// Writes exactly the canvas bytes rotatePaste (tilt.h) writes for the same
// arguments, with the same values, for every finite angle. Per row of the
// turned box it finds the run of offsets whose source pixel lies inside the
// piece, confirming both ends with the exact per-pixel rule, and samples
// only that run. Nothing outside the canvas or the piece is touched.
void fastRotatePaste(unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                     std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw,
                     std::int32_t ph, std::int32_t pieceStride, std::int64_t centreX,
                     std::int64_t centreY, double angleDegrees, std::int32_t bytesPerPixel);

// The same with a chosen version of the inner loop (sample_offsets.h).
void fastRotatePasteWith(SampleFunction sample, unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH,
                         std::int32_t canvasStride, const unsigned char* piece, std::int32_t pw, std::int32_t ph,
                         std::int32_t pieceStride, std::int64_t centreX, std::int64_t centreY, double angleDegrees,
                         std::int32_t bytesPerPixel);

}  // namespace mosarel

#endif
