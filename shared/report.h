// The one error line a failing call may print, on standard error.
#ifndef BMPGRID_SHARED_REPORT_H
#define BMPGRID_SHARED_REPORT_H

#include <cstdarg>
#include <cstdio>

namespace bmpgrid {

// The results every call shares: 999 for work done, 1 for a general failure.
constexpr int kResultDone = 999;
constexpr int kResultFailed = 1;

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline int fail(int result, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    return result;
}

}  // namespace bmpgrid

#endif
