#include "sample_offsets.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mosarel {
namespace {

// Plain arithmetic on independent lanes: the compiler may spread it over
// vector registers, and each lane rounds exactly as scalar code would (no
// contraction, no reassociation). The offsets are computed modulo 2^32,
// where they fit.
inline void offsetsOf(const SampleRow& row, double first, std::int32_t count, std::uint32_t* offsets) {
    const double co = row.co, si = row.si, hw = row.hw, hh = row.hh, dyCo = row.dyCo, dySi = row.dySi;
    const std::uint32_t rowBytes = row.rowBytes, pixelBytes = row.pixelBytes, skipBytes = row.skipBytes;
    for (std::int32_t i = 0; i < count; ++i) {
        const double d = first + static_cast<double>(i);
        const auto sx = static_cast<std::int32_t>((d * co + dySi) + hw);
        const auto sy = static_cast<std::int32_t>((dyCo - d * si) + hh);
        offsets[i] =
            static_cast<std::uint32_t>(sy) * rowBytes + static_cast<std::uint32_t>(sx) * pixelBytes - skipBytes;
    }
}

// The pixels of `n` offsets (a multiple of 8), eight to a step with the
// pixel size fixed, so that every move has a constant displacement and no
// address arithmetic of its own (a loop of one move each spent more on that
// than on the moves). Each moves 4 bytes: a 3-byte pixel's fourth lands on
// the next pixel, written after it.
template <std::size_t kPixelBytes>
inline void moveEights(const std::uint32_t* offsets, std::int32_t n, const unsigned char* piece, unsigned char* to) {
    for (std::int32_t k = 0; k < n; k += 8, to += 8 * kPixelBytes)
        for (std::int32_t j = 0; j < 8; ++j) std::memcpy(to + kPixelBytes * std::size_t(j), piece + offsets[k + j], 4);
}

// The offsets a block at a time, then the pixels one by one.
inline void sampleRun(const SampleRow& row, double first, std::int32_t count, const unsigned char* piece,
                      unsigned char* to) {
    constexpr std::int32_t kBlock = 256;
    const std::size_t pixelBytes = row.pixelBytes;
    std::uint32_t offsets[kBlock];
    for (std::int32_t start = 0; start < count; start += kBlock) {
        const std::int32_t n = std::min(kBlock, count - start);
        offsetsOf(row, first + static_cast<double>(start), n, offsets);
        std::int32_t i = 0;
        if (row.wide && pixelBytes == 3) {
            // A 3-byte pixel moved as 4 bytes, the fourth landing on the
            // next pixel of the run, which is written after it; the run's
            // last pixel gets its 3 bytes only.
            const std::int32_t wideCount = start + n == count ? n - 1 : n;
            i = wideCount / 8 * 8;
            moveEights<3>(offsets, i, piece, to);
            to += std::size_t(3) * std::size_t(i);
            for (; i < wideCount; ++i) {
                std::memcpy(to, piece + offsets[i], 4);
                to += 3;
            }
        } else if (pixelBytes == 4) {
            i = n / 8 * 8;
            moveEights<4>(offsets, i, piece, to);
            to += std::size_t(4) * std::size_t(i);
            for (; i < n; ++i) {
                std::memcpy(to, piece + offsets[i], 4);
                to += 4;
            }
        }
        for (; i < n; ++i) {
            std::memcpy(to, piece + offsets[i], pixelBytes);
            to += pixelBytes;
        }
    }
}

}  // namespace

void sampleOffsetsPortable(const SampleRow& row, double first, std::int32_t count, const unsigned char* piece,
                           unsigned char* to) {
    sampleRun(row, first, count, piece, to);
}

}  // namespace mosarel

// The one place that knows about processor features: GCC and Clang on x86
// build an AVX2 version that computes eight offsets at a time, and an
// AVX-512 version that fetches sixteen pixels with one gather and stores
// them with one masked store; the processor is asked which it has.
// Elsewhere only the portable version exists.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// GCC 12's own intrinsics headers trip this warning on their placeholders
// for undefined register contents.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace mosarel {
namespace {

// Eight offsets at a time, in two halves of four doubles, a block of them
// at a time: the same products, sums and truncations as offsetsOf, in the
// same order (the offsets dx are whole numbers far below 2^53, so first + i
// comes out exact however it is summed, here by stepping the lanes by 8),
// and no fused multiply-add, which this target does not have. The pixels
// are then moved one by one: on the processor measured, eight scalar moves
// beat one gather (and a copy of each stretch of neighbouring pixels in one
// 32-byte move, which mispredicted its branches). A 3-byte pixel is
// moved as 4 bytes (`wide`), the fourth landing on the next pixel, which is
// written after it; other runs take the portable loop.
__attribute__((target("avx2"))) void sampleOffsetsAvx2(const SampleRow& row, double first, std::int32_t count,
                                                        const unsigned char* piece, unsigned char* to) {
    const std::size_t pixelBytes = row.pixelBytes;
    if (pixelBytes == 3 && !row.wide) {
        sampleRun(row, first, count, piece, to);
        return;
    }
    const __m256d co = _mm256_set1_pd(row.co), si = _mm256_set1_pd(row.si), hw = _mm256_set1_pd(row.hw);
    const __m256d hh = _mm256_set1_pd(row.hh), dyCo = _mm256_set1_pd(row.dyCo), dySi = _mm256_set1_pd(row.dySi);
    const __m256i rowBytes = _mm256_set1_epi32(static_cast<int>(row.rowBytes));
    const __m256i pixelSize = _mm256_set1_epi32(static_cast<int>(row.pixelBytes));
    const __m256i skipBytes = _mm256_set1_epi32(static_cast<int>(row.skipBytes));
    const __m256d lanes = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d four = _mm256_set1_pd(4);
    // The last 3-byte pixel of a block spills onto the next one: one more
    // must follow, and the run's last pixel gets its 3 bytes only.
    const std::int32_t room = pixelBytes == 3 ? 1 : 0;
    constexpr std::int32_t kBlock = 256;
    std::uint32_t at[kBlock];
    std::int32_t i = 0;
    const __m256d eight = _mm256_set1_pd(8);
    __m256d low = _mm256_add_pd(_mm256_set1_pd(first), lanes);
    while (count - i - room >= 8) {
        const std::int32_t n = std::min(kBlock, (count - i - room) / 8 * 8);
        for (std::int32_t k = 0; k < n; k += 8, low = _mm256_add_pd(low, eight)) {
            const __m256d high = _mm256_add_pd(low, four);
            const __m128i sxLow = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(low, co), dySi), hw));
            const __m128i sxHigh =
                _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(high, co), dySi), hw));
            const __m128i syLow = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(dyCo, _mm256_mul_pd(low, si)), hh));
            const __m128i syHigh =
                _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(dyCo, _mm256_mul_pd(high, si)), hh));
            const __m256i sx = _mm256_inserti128_si256(_mm256_castsi128_si256(sxLow), sxHigh, 1);
            const __m256i sy = _mm256_inserti128_si256(_mm256_castsi128_si256(syLow), syHigh, 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + k),
                                _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sy, rowBytes),
                                                                  _mm256_mullo_epi32(sx, pixelSize)),
                                                 skipBytes));
        }
        // The block's source pixels lie along a slant across the piece's
        // rows, which the processor's own prefetching does not follow: ask
        // for their lines first, so that they come in together.
        for (std::int32_t k = 0; k < n; k += 4) _mm_prefetch(reinterpret_cast<const char*>(piece + at[k]), _MM_HINT_T0);
        if (pixelBytes == 3)
            moveEights<3>(at, n, piece, to);
        else
            moveEights<4>(at, n, piece, to);
        to += pixelBytes * std::size_t(n);
        i += n;
    }
    if (i < count) sampleRun(row, first + static_cast<double>(i), count - i, piece, to);
}

// Sixteen lanes: the same products, sums and truncations as offsetsOf, in
// the same order, so each lane rounds exactly as the scalar rule does. The
// gather takes 4 bytes at each offset, which needs every pixel's fourth
// byte inside the block (`wide`, always so for 4-byte pixels) and offsets
// below 2^31, the gather's indices being signed.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void sampleOffsetsAvx512(const SampleRow& row,
                                                                                 double first, std::int32_t count,
                                                                                 const unsigned char* piece,
                                                                                 unsigned char* to) {
    const bool three = row.pixelBytes == 3;
    if ((three && !row.wide) || row.pieceBytes > 0x7FFFFFFFu) {
        sampleRun(row, first, count, piece, to);
        return;
    }
    const __m512d co = _mm512_set1_pd(row.co), si = _mm512_set1_pd(row.si), hw = _mm512_set1_pd(row.hw);
    const __m512d hh = _mm512_set1_pd(row.hh), dyCo = _mm512_set1_pd(row.dyCo), dySi = _mm512_set1_pd(row.dySi);
    const __m512i rowBytes = _mm512_set1_epi32(static_cast<int>(row.rowBytes));
    const __m512i pixelBytes = _mm512_set1_epi32(static_cast<int>(row.pixelBytes));
    const __m512i skipBytes = _mm512_set1_epi32(static_cast<int>(row.skipBytes));
    const __m512d lanesLow = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d lanesHigh = _mm512_setr_pd(8, 9, 10, 11, 12, 13, 14, 15);
    // Bytes 0, 1 and 2 of each 4-byte lane, packed into the first 48 bytes.
    alignas(64) static const unsigned char kPack[64] = {
        0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
        29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
        58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const __m512i pack = _mm512_load_si512(kPack);
    for (std::int32_t i = 0; i < count; i += 16) {
        const __m512d base = _mm512_set1_pd(first + static_cast<double>(i));
        const __m512d low = _mm512_add_pd(base, lanesLow), high = _mm512_add_pd(base, lanesHigh);
        const __m256i sxLow = _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(low, co), dySi), hw));
        const __m256i sxHigh =
            _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(high, co), dySi), hw));
        const __m256i syLow = _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_sub_pd(dyCo, _mm512_mul_pd(low, si)), hh));
        const __m256i syHigh =
            _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_sub_pd(dyCo, _mm512_mul_pd(high, si)), hh));
        const __m512i sx = _mm512_inserti64x4(_mm512_castsi256_si512(sxLow), sxHigh, 1);
        const __m512i sy = _mm512_inserti64x4(_mm512_castsi256_si512(syLow), syHigh, 1);
        const __m512i offsets = _mm512_sub_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(sy, rowBytes), _mm512_mullo_epi32(sx, pixelBytes)), skipBytes);
        const std::int32_t left = std::min(count - i, 16);
        const auto lanes = static_cast<__mmask16>((1u << left) - 1);
        const __m512i pixels = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, offsets, piece, 1);
        if (three) {
            const int bytes = left * 3;
            _mm512_mask_storeu_epi8(to, (__mmask64(1) << bytes) - 1, _mm512_permutexvar_epi8(pack, pixels));
            to += 48;
        } else {
            _mm512_mask_storeu_epi32(to, lanes, pixels);
            to += 64;
        }
    }
}

bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
bool hasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

SampleFunction bestSampleOffsets() {
    if (hasAvx512()) return sampleOffsetsAvx512;
    return hasAvx2() ? sampleOffsetsAvx2 : sampleOffsetsPortable;
}

int runnableSampleOffsets(SampleFunction (&versions)[4]) {
    int count = 0;
    versions[count++] = sampleOffsetsPortable;
    if (hasAvx2()) versions[count++] = sampleOffsetsAvx2;
    if (hasAvx512()) versions[count++] = sampleOffsetsAvx512;
    return count;
}

}  // namespace mosarel
#else
namespace mosarel {

SampleFunction bestSampleOffsets() { return sampleOffsetsPortable; }

int runnableSampleOffsets(SampleFunction (&versions)[4]) {
    versions[0] = sampleOffsetsPortable;
    return 1;
}

}  // namespace mosarel
#endif
