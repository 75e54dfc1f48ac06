// Heap blocks for whole images: the source, pieces and canvas can be tens
// or hundreds of megabytes, and where the system allows, such a block is
// backed by large pages, so that touching it the first time costs a page
// fault per 2 MiB instead of one per 4 KiB.
#ifndef BMPGRID_SHARED_LARGE_BLOCK_H
#define BMPGRID_SHARED_LARGE_BLOCK_H

#include <cstddef>

namespace bmpgrid {

// Like malloc(size), and released with free(). Null when there is no
// memory. Small blocks come straight from malloc.
void* allocateLarge(std::size_t size);

}  // namespace bmpgrid

#endif
