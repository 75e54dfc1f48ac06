/*
 * Measures UTF-16 strings and copies converted paths into fixed buffers, leaving the conversion
 * itself to narrowPath().
 */
#include "narrow_path.h"

#include <cstring>

namespace bmpgrid {

std::size_t wideLength(const bmpgrid_wchar_t* wide) {
    std::size_t length = 0;
    while (wide[length] != 0) ++length;
    return length;
}

NarrowStatus narrowInto(const bmpgrid_wchar_t* wide, char* buffer, std::size_t maxLength) {
    HeapChars narrow;
    const NarrowStatus status = narrowPath(wide, &narrow);
    if (status != NarrowStatus::ok) return status;
    const std::size_t length = std::strlen(narrow.get());
    // The length excludes the terminator, so the buffer must hold maxLength + 1 bytes: with
    // maxLength 10, a 10-byte text copies 11.
    if (length > maxLength) return NarrowStatus::tooLong;
    std::memcpy(buffer, narrow.get(), length + 1);
    return NarrowStatus::ok;
}

}  // namespace bmpgrid
