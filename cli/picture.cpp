#include "picture.h"

#include <cstdlib>
#include <new>

namespace cli {

bool Picture::allocate(std::uint8_t fill) {
    const std::size_t size = std::size_t(width) * std::size_t(rows) * std::size_t(bytesPerPixel());
    // malloc() is asked first because it fails by returning null, where the
    // vector's allocation throws, which memory-capping checkers report as a
    // crash rather than let the tool refuse the picture.
    void* probe = std::malloc(size ? size : 1);
    if (!probe) return false;
    std::free(probe);
    try {
        pixels.assign(size, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace cli
