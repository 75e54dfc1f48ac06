// The narrow path where narrow file names are UTF-8 (Linux and the other
// POSIX systems): a UTF-16 to UTF-8 conversion that refuses unpaired
// surrogates, which name no file.
#include "narrow_path.h"

#include <cstdint>
#include <cstdlib>

namespace bmpgrid {
namespace {

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char* putUtf8(char* out, std::uint32_t cp) {
    auto byte = [](std::uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    if (cp < 0x80) {
        *out++ = byte(cp);
    } else if (cp < 0x800) {
        *out++ = byte(0xC0 | cp >> 6);
        *out++ = byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = byte(0xE0 | cp >> 12);
        *out++ = byte(0x80 | (cp >> 6 & 0x3F));
        *out++ = byte(0x80 | (cp & 0x3F));
    } else {
        *out++ = byte(0xF0 | cp >> 18);
        *out++ = byte(0x80 | (cp >> 12 & 0x3F));
        *out++ = byte(0x80 | (cp >> 6 & 0x3F));
        *out++ = byte(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

NarrowStatus narrowPath(const bmpgrid_wchar_t* wide, HeapChars* narrow) {
    if (!wide) return NarrowStatus::null;
    const std::size_t length = wideLength(wide);
    // One unit gives at most 3 bytes; a surrogate pair (2 units) gives 4.
    if (length > (SIZE_MAX - 1) / 3) return NarrowStatus::outOfMemory;
    HeapChars buffer(static_cast<char*>(std::malloc(3 * length + 1)));
    if (!buffer) return NarrowStatus::outOfMemory;

    char* out = buffer.get();
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t unit = static_cast<std::uint16_t>(wide[i]);
        if (isHighSurrogate(unit)) {
            const std::uint32_t next = i + 1 < length ? static_cast<std::uint16_t>(wide[i + 1]) : 0;
            if (!isLowSurrogate(next)) return NarrowStatus::invalid;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        } else if (isLowSurrogate(unit)) {
            return NarrowStatus::invalid;
        }
        out = putUtf8(out, unit);
    }
    *out = '\0';
    *narrow = std::move(buffer);
    return NarrowStatus::ok;
}

}  // namespace bmpgrid
