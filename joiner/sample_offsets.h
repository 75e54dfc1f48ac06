// The inner loop of the fast tilted placement: where in the piece each
// offset of a run samples. One portable version, and where the processor
// has wider vector units a version built for them, chosen at run time.
#ifndef MOSAREL_SAMPLE_OFFSETS_H
#define MOSAREL_SAMPLE_OFFSETS_H

#include <cstdint>

namespace mosarel {

// One row of the turned box: the turn, the row's own products and the
// piece's row and pixel sizes in bytes.
struct SampleRow {
    double co, si, hw, hh;
    double dyCo, dySi;
    std::uint32_t rowBytes, pixelBytes;
};

// Writes, for the offsets first, first + 1, ... (count of them), the byte
// offset in the piece of the sampled pixel: sy x rowBytes + sx x pixelBytes
// with sx = (dx x co + dySi) + hw and sy = (dyCo - dx x si) + hh truncated.
// The caller guarantees every one samples inside the piece, where the
// truncation is the floor of the exact rule and the offset fits 32 bits.
using SampleFunction = void (*)(const SampleRow& row, double first, std::int32_t count, std::uint32_t* offsets);

void sampleOffsetsPortable(const SampleRow& row, double first, std::int32_t count, std::uint32_t* offsets);

// The widest version this processor can run.
SampleFunction bestSampleOffsets();

// Every version this processor can run, the portable one first, so that
// the tests can hold each against the per-pixel rule. Returns their count.
int runnableSampleOffsets(SampleFunction (&versions)[4]);

}  // namespace mosarel

#endif
