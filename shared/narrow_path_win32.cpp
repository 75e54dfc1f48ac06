// The narrow path on Windows: the system's own wide-to-narrow conversion into
// the ANSI code page, the code page in which fopen() and the C runtime's
// other narrow calls read file names.
#include "narrow_path.h"

#include <windows.h>

#include <climits>
#include <cstdlib>

namespace bmpgrid {

NarrowStatus narrowPath(const bmpgrid_wchar_t* wide, HeapChars* narrow) {
    if (!wide) return NarrowStatus::null;
    const std::size_t length = wideLength(wide);
    // A code unit becomes at most 2 bytes in an ANSI code page, double-byte
    // ones included; where the ANSI code page is UTF-8 it becomes up to 3.
    const bool utf8 = GetACP() == CP_UTF8;
    const std::size_t perUnit = utf8 ? 3 : 2;
    if (length > static_cast<std::size_t>(INT_MAX) / perUnit - 1) return NarrowStatus::outOfMemory;
    const std::size_t size = perUnit * (length + 1);
    HeapChars buffer(static_cast<char*>(std::malloc(size)));
    if (!buffer) return NarrowStatus::outOfMemory;
    buffer[0] = '\0';

    // A character the code page lacks must not become another one: best fit
    // would turn U+0100 into 'A', and the default character is '?', so the
    // path would name another file than the one asked for. UTF-8 lacks no
    // character but takes neither flag; there only an unpaired surrogate
    // fails, and only when asked to.
    BOOL usedDefault = FALSE;
    const int written =
        utf8 ? WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, buffer.get(), static_cast<int>(size),
                                   nullptr, nullptr)
             : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, buffer.get(), static_cast<int>(size),
                                   nullptr, &usedDefault);
    if (written == 0 || usedDefault) return NarrowStatus::invalid;
    *narrow = std::move(buffer);
    return NarrowStatus::ok;
}

}  // namespace bmpgrid
