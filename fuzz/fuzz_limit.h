// The --max-pixels the tool's decoders are fuzzed with.
#ifndef BMPGRID_FUZZ_FUZZ_LIMIT_H
#define BMPGRID_FUZZ_FUZZ_LIMIT_H

#include <cstdint>

namespace fuzz {

// Far below the tool's default: an input of 4 KiB may claim any size, and
// the fuzzer should spend its time on how the decoders read bytes, not on
// filling and reading back large pictures. A run-length BMP of 300 bytes
// claiming 6 x 16777220 pixels took 21 s a run; at 1048576 pixels, inputs
// of a few dozen bytes that claimed 196870 x 4 took 60 ms each (painting
// every pixel of the canvas one at a time), and once the corpus held such
// inputs the BMP reader ran at 70 inputs a second. 16384 pixels (128 x 128)
// still allow every row layout, padding and palette the decoders handle.
// Claims past it exercise the refusal.
constexpr std::uint64_t kMaxPixels = 1u << 14;

}  // namespace fuzz

#endif
