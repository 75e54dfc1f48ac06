#include "sample_offsets.h"

namespace mosarel {
namespace {

// Plain arithmetic on independent lanes: the compiler may spread it over
// vector registers, and each lane rounds exactly as scalar code would (no
// contraction, no reassociation). The offsets are computed modulo 2^32,
// where they fit.
inline void sampleBlock(const SampleRow& row, double first, std::int32_t count, std::uint32_t* offsets) {
    const double co = row.co, si = row.si, hw = row.hw, hh = row.hh, dyCo = row.dyCo, dySi = row.dySi;
    const std::uint32_t rowBytes = row.rowBytes, pixelBytes = row.pixelBytes;
    for (std::int32_t i = 0; i < count; ++i) {
        const double d = first + static_cast<double>(i);
        const auto sx = static_cast<std::int32_t>((d * co + dySi) + hw);
        const auto sy = static_cast<std::int32_t>((dyCo - d * si) + hh);
        offsets[i] = static_cast<std::uint32_t>(sy) * rowBytes + static_cast<std::uint32_t>(sx) * pixelBytes;
    }
}

}  // namespace

void sampleOffsetsPortable(const SampleRow& row, double first, std::int32_t count, std::uint32_t* offsets) {
    sampleBlock(row, first, count, offsets);
}

// The one place that knows about processor features: GCC and Clang on x86
// build an AVX2 copy of the same loop and ask the processor whether it has
// AVX2. Elsewhere only the portable version exists.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
namespace {
__attribute__((target("avx2"))) void sampleOffsetsAvx2(const SampleRow& row, double first, std::int32_t count,
                                                        std::uint32_t* offsets) {
    sampleBlock(row, first, count, offsets);
}
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
}  // namespace

SampleFunction bestSampleOffsets() { return hasAvx2() ? sampleOffsetsAvx2 : sampleOffsetsPortable; }

int runnableSampleOffsets(SampleFunction (&versions)[4]) {
    int count = 0;
    versions[count++] = sampleOffsetsPortable;
    if (hasAvx2()) versions[count++] = sampleOffsetsAvx2;
    return count;
}
#else
SampleFunction bestSampleOffsets() { return sampleOffsetsPortable; }

int runnableSampleOffsets(SampleFunction (&versions)[4]) {
    versions[0] = sampleOffsetsPortable;
    return 1;
}
#endif

}  // namespace mosarel
