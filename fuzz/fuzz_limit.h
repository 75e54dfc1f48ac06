// The --max-pixels the tool's decoders are fuzzed with.
#ifndef BMPGRID_FUZZ_FUZZ_LIMIT_H
#define BMPGRID_FUZZ_FUZZ_LIMIT_H

#include <cstdint>

namespace fuzz {

// Far below the tool's default: an input of 4 KiB may claim any size, and
// the fuzzer should spend its time on how the decoders read bytes, not on
// filling and reading back hundreds of megabytes (a run-length BMP of 300
// bytes claiming 6 x 16777220 pixels took 21 s a run). Claims past it
// exercise the refusal.
constexpr std::uint64_t kMaxPixels = 1u << 20;

}  // namespace fuzz

#endif
