// The tilted placement the joiner uses: the same pixels as rotatePaste, found
// row by row instead of by testing every pixel of the turned box.
#ifndef MOSAREL_FAST_PASTE_H
#define MOSAREL_FAST_PASTE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sample_offsets.h"

namespace mosarel {

// One row of the turned box: the offsets dx from `first` to `last` of row
// `dy`, every one of which samples a pixel inside the piece.
struct PasteRun {
    std::int64_t dy;
    std::int64_t first;
    std::int64_t last;
};

// What a turned piece draws on a canvas: the turn, one run per row it
// reaches, and the piece rows those runs sample.
struct PastePlan {
    double co = 0, si = 0, hw = 0, hh = 0;
    std::int32_t pw = 0, ph = 0;
    std::int64_t centreX = 0, centreY = 0;
    std::vector<PasteRun> runs;
    std::int32_t lowRow = 0;   // the first piece row sampled
    std::int32_t highRow = -1;  // the last; below lowRow when none is
};

// Finds the runs fastRotatePaste copies for these arguments, without
// touching a pixel. `plan->runs` keeps its capacity from call to call.
void planRotatePaste(std::int32_t canvasW, std::int32_t canvasH, std::int32_t pw, std::int32_t ph,
                     std::int64_t centreX, std::int64_t centreY, double angleDegrees, PastePlan* plan);

// Rows of a piece in a block of `slots` rows, piece row r at slot r mod
// `slots`, each `stride` bytes: the whole piece (slots = its row count) or
// a window of it that moves down the piece as rows are needed. The block
// must hold every row a plan pasted from it samples.
struct HeldRows {
    const unsigned char* bytes;
    std::int32_t stride;
    std::int32_t slots;
    std::size_t blockBytes;  // the block's size, at least slots x stride
};

// Copies what the plan samples from `rows` to the canvas.
void pastePlanned(SampleFunction sample, const PastePlan& plan, unsigned char* canvas, std::int32_t canvasStride,
                  const HeldRows& rows, std::int32_t bytesPerPixel);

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
