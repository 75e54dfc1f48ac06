#include "picture.h"

#include <cstdlib>
#include <cstring>

namespace cli {

bool Picture::allocate(std::uint8_t fill) {
    const std::size_t bytes = size();
    pixels.reset(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)));
    if (!pixels) return false;
    std::memset(pixels.get(), fill, bytes);
    return true;
}

}  // namespace cli
