// Turning a wide-character path argument into the narrow form that the C
// library opens files with. On this platform narrow file names are UTF-8,
// so this is a UTF-16 to UTF-8 conversion.
#ifndef BMPGRID_SHARED_NARROW_PATH_H
#define BMPGRID_SHARED_NARROW_PATH_H

#include <cstddef>

#include "bmpgrid_wchar.h"
#include "heap.h"

namespace bmpgrid {

enum class NarrowStatus { ok, null, invalid, tooLong, outOfMemory };

// Number of code units before the terminator.
std::size_t wideLength(const bmpgrid_wchar_t* wide);

// Converts a null-terminated UTF-16 string into a new heap buffer large
// enough for every convertible path (3 bytes per code unit at most).
// An unpaired surrogate is `invalid`; a null argument is `null`. On any
// status but `ok`, *narrow is left empty: a failed conversion never becomes
// an empty path.
NarrowStatus narrowPath(const bmpgrid_wchar_t* wide, HeapChars* narrow);

// Converts a directory argument into a call's fixed buffer, terminator
// included, when its text is at most maxLength bytes (`tooLong` otherwise,
// with the buffer left alone).
NarrowStatus narrowInto(const bmpgrid_wchar_t* wide, char* buffer, std::size_t maxLength);

}  // namespace bmpgrid

#endif
