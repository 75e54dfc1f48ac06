/* The wide-character type that the exported functions take their paths in:
 * null-terminated UTF-16 code units. On Windows this is the platform's own
 * wchar_t (also 16-bit there); elsewhere it is char16_t, which C gets from
 * <uchar.h> and C++ has built in. */
#ifndef BMPGRID_WCHAR_H
#define BMPGRID_WCHAR_H

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t bmpgrid_wchar_t;
#elif defined(__cplusplus)
typedef char16_t bmpgrid_wchar_t;
#else
#include <uchar.h>
typedef char16_t bmpgrid_wchar_t;
#endif

/* Builds the export/import attribute for one library. LIBNAME_BUILDING is
 * defined only while that library itself is compiled. */
#if defined(_WIN32)
#define BMPGRID_EXPORT __declspec(dllexport)
#define BMPGRID_IMPORT __declspec(dllimport)
#else
#define BMPGRID_EXPORT __attribute__((visibility("default")))
#define BMPGRID_IMPORT
#endif

#endif
