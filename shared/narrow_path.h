// Turning a wide-character path argument into the narrow form that the C
// library opens files with. Each platform has its own narrowPath(): UTF-8
// on Linux (narrow_path_utf8.cpp), the ANSI code page through the system's
// conversion on Windows (narrow_path_win32.cpp).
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
// enough for every convertible path. A path that does not convert exactly
// (an unpaired surrogate; on Windows also a character the code page lacks)
// is `invalid`; a null argument is `null`. On any status but `ok`, *narrow
// is left empty: a failed conversion never becomes an empty path, nor a
// look-alike of the path asked for.
NarrowStatus narrowPath(const bmpgrid_wchar_t* wide, HeapChars* narrow);

// Converts a directory argument into a call's fixed buffer, terminator
// included, when its text is at most maxLength bytes (`tooLong` otherwise,
// with the buffer left alone).
NarrowStatus narrowInto(const bmpgrid_wchar_t* wide, char* buffer, std::size_t maxLength);

}  // namespace bmpgrid

#endif
