#include "gather_run.h"

// The one place with vector intrinsics: GCC and Clang on x86 build an AVX2
// version and ask the processor whether it has AVX2. Not on Windows, where
// GCC cannot align the stack for the 32-byte registers it may spill.
// Elsewhere there is no version and the placement samples and copies.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>

#include <cstring>

namespace mosarel {
namespace {

// The byte offsets of the eight pixels sampled by the offsets in d0 (four)
// and d1 (the next four), rounded step by step as the scalar rule rounds:
// a product, then the sums in the same order, then truncation. Only plain
// multiplies and adds are used (no fused multiply-add).
__attribute__((target("avx2"), always_inline)) inline __m256i offsetsOf(const SampleRow& row, __m256d d0,
                                                                         __m256d d1) {
    const __m256d co = _mm256_set1_pd(row.co), si = _mm256_set1_pd(row.si);
    const __m256d hw = _mm256_set1_pd(row.hw), hh = _mm256_set1_pd(row.hh);
    const __m256d dyCo = _mm256_set1_pd(row.dyCo), dySi = _mm256_set1_pd(row.dySi);
    const __m128i sx0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d0, co), dySi), hw));
    const __m128i sx1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d1, co), dySi), hw));
    const __m128i sy0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(dyCo, _mm256_mul_pd(d0, si)), hh));
    const __m128i sy1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_sub_pd(dyCo, _mm256_mul_pd(d1, si)), hh));
    const __m256i sx = _mm256_inserti128_si256(_mm256_castsi128_si256(sx0), sx1, 1);
    const __m256i sy = _mm256_inserti128_si256(_mm256_castsi128_si256(sy0), sy1, 1);
    const __m256i rowBytes = _mm256_set1_epi32(static_cast<int>(row.rowBytes));
    const __m256i pixelBytes = _mm256_set1_epi32(static_cast<int>(row.pixelBytes));
    return _mm256_add_epi32(_mm256_mullo_epi32(sy, rowBytes), _mm256_mullo_epi32(sx, pixelBytes));
}

__attribute__((target("avx2"))) void gatherRunAvx2(const SampleRow& row, double first, std::int32_t count,
                                                    const unsigned char* piece, unsigned char* to) {
    const auto* base = reinterpret_cast<const int*>(piece);
    __m256d d0 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    __m256d d1 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(4.0, 5.0, 6.0, 7.0));
    const __m256d eight = _mm256_set1_pd(8.0);
    std::int32_t i = 0;
    if (row.pixelBytes == 4) {
        for (; i + 8 <= count; i += 8) {
            const __m256i pixels = _mm256_i32gather_epi32(base, offsetsOf(row, d0, d1), 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixels);
            to += 32;
            d0 = _mm256_add_pd(d0, eight);
            d1 = _mm256_add_pd(d1, eight);
        }
    } else if (row.pixelBytes == 3) {
        // Each fetched dword holds a pixel and the byte after it: drop the
        // fourth bytes within each half, then close the gap between the
        // halves, and store exactly the 24 pixel bytes.
        const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        for (; i + 8 <= count; i += 8) {
            const __m256i pixels = _mm256_i32gather_epi32(base, offsetsOf(row, d0, d1), 1);
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(packed, 1));
            to += 24;
            d0 = _mm256_add_pd(d0, eight);
            d1 = _mm256_add_pd(d1, eight);
        }
    }
    // The last pixels of the run, fewer than eight, by the scalar rule.
    const auto pixelBytes = static_cast<std::size_t>(row.pixelBytes);
    for (; i < count; ++i) {
        const double d = first + static_cast<double>(i);
        const auto sx = static_cast<std::int32_t>((d * row.co + row.dySi) + row.hw);
        const auto sy = static_cast<std::int32_t>((row.dyCo - d * row.si) + row.hh);
        const std::uint32_t offset =
            static_cast<std::uint32_t>(sy) * row.rowBytes + static_cast<std::uint32_t>(sx) * row.pixelBytes;
        std::memcpy(to, piece + offset, pixelBytes);
        to += pixelBytes;
    }
}

bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

}  // namespace

GatherFunction bestGatherRun() { return hasAvx2() ? gatherRunAvx2 : nullptr; }

int runnableGatherRuns(GatherFunction (&versions)[4]) {
    int count = 0;
    if (hasAvx2()) versions[count++] = gatherRunAvx2;
    return count;
}

}  // namespace mosarel
#else
namespace mosarel {

GatherFunction bestGatherRun() { return nullptr; }

int runnableGatherRuns(GatherFunction (&)[4]) { return 0; }

}  // namespace mosarel
#endif
