/*
 * Allocates a picture's pixel block and, separately, judges claimed sizes against two limits,
 * wording the refusal for the error line.
 */
#include "picture.h"

#include <cstdlib>
#include <cstring>

#include "exit_status.h"

namespace cli {

bool Picture::allocate(std::uint8_t fill) {
    const std::size_t bytes = size();
    // malloc(0) may return null, so an empty picture asks for one byte and is not taken for a
    // failure.
    pixels.reset(static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1)));
    if (!pixels) return false;
    std::memset(pixels.get(), fill, bytes);
    return true;
}

bool pixelsAllowed(std::uint64_t width, std::uint64_t rows, std::uint64_t maxPixels, DecodeError* error) {
    // Header fields are at most 32 bits each, so the product fits 64.
    const std::uint64_t pixels = width * rows;
    if (maxPixels != 0 && pixels > maxPixels) {
        error->status = kExitFailed;
        error->reason = "is " + std::to_string(width) + " x " + std::to_string(rows) + " = " + std::to_string(pixels) +
                        " pixels, more than --max-pixels " + std::to_string(maxPixels) + " (0 lifts the limit)";
        return false;
    }
    // Holds even when maxPixels is 0: 30000 x 20000 = 600000000 passes the default limit but
    // exceeds 536870911 here.
    if (pixels > kMaxPixels) {
        error->status = kExitFailed;
        error->reason = "is too large: " + std::to_string(width) + "x" + std::to_string(rows) +
                        " pixels do not fit a BMP the slicer takes";
        return false;
    }
    return true;
}

}  // namespace cli
