// The inner loop of the fast tilted placement: the pixels of one run of
// offsets, sampled from the piece and copied to the canvas. One portable
// version, and where the processor has wider vector units versions built
// for them, chosen at run time.
#ifndef MOSAREL_SAMPLE_OFFSETS_H
#define MOSAREL_SAMPLE_OFFSETS_H

#include <cstdint>

namespace mosarel {

// One row of the turned box: the turn, the row's own products, the piece's
// row and pixel sizes in bytes and its size.
struct SampleRow {
    double co, si, hw, hh;
    double dyCo, dySi;
    std::uint32_t rowBytes, pixelBytes;
    std::uint64_t pieceBytes;
    // Subtracted from every offset (modulo 2^32): the bytes of the rows
    // before the first one the block holds, when it holds only some.
    std::uint32_t skipBytes;
    // Four bytes read from any pixel of the run stay inside the block, so
    // that a 3-byte pixel may be fetched as 4.
    bool wide;
};

// Copies, for the offsets first, first + 1, ... (count of them), the piece's
// pixel at the byte offset sy x rowBytes + sx x pixelBytes - skipBytes, with
// sx = (dx x co + dySi) + hw and sy = (dyCo - dx x si) + hh truncated, to
// `to`, `to` + pixelBytes, ... Nothing past the run's last pixel is
// written. The caller guarantees every one samples inside the piece, where
// the truncation is the floor of the exact rule and the offset fits 32 bits.
using SampleFunction = void (*)(const SampleRow& row, double first, std::int32_t count,
                                const unsigned char* piece, unsigned char* to);

void sampleOffsetsPortable(const SampleRow& row, double first, std::int32_t count, const unsigned char* piece,
                           unsigned char* to);

// The widest version this processor can run.
SampleFunction bestSampleOffsets();

// Every version this processor can run, the portable one first, so that
// the tests can hold each against the per-pixel rule. Returns their count.
int runnableSampleOffsets(SampleFunction (&versions)[4]);

}  // namespace mosarel

#endif
