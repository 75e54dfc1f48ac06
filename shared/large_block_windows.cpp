#include "large_block.h"

#include <cstdlib>

namespace bmpgrid {

// Large pages on Windows need a privilege a library cannot count on, and
// blocks from them could not be released with free(): plain heap memory.
void* allocateLarge(std::size_t size) { return std::malloc(size); }

}  // namespace bmpgrid
