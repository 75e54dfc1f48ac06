#include "large_block.h"

#include <sys/mman.h>

#include <cstdlib>

namespace bmpgrid {

void* allocateLarge(std::size_t size) {
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    // Below a few large pages the hint buys little and would round small
    // images up to 2 MiB each.
    if (size < 4 * kLargePage) return std::malloc(size);
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only a hint: where the kernel has no large pages to give, the block
    // is backed by ordinary ones and works the same.
    madvise(block, size / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    return block;
}

}  // namespace bmpgrid
