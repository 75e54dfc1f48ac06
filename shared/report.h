// The one error line a failing call may print, on standard error.
#ifndef BMPGRID_SHARED_REPORT_H
#define BMPGRID_SHARED_REPORT_H

#include <cstdarg>
#include <cstdio>

namespace bmpgrid {

// The results every call shares: 999 for work done, 1 for a general failure.
constexpr int kResultDone = 999;
constexpr int kResultFailed = 1;

// The formats are checked against the C runtime that prints them: on
// Windows the system's msvcrt (no %zu, I64 for 64 bits) or mingw-w64's own
// printf, whichever the build uses.
#if defined(__MINGW32__)
#define BMPGRID_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__)
#define BMPGRID_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define BMPGRID_PRINTF_FORMAT(fmt, args)
#endif

BMPGRID_PRINTF_FORMAT(2, 3)
inline int fail(int result, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return result;
}

}  // namespace bmpgrid

#endif
