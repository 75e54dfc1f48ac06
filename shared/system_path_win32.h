// The names the libraries give the system's own file calls on Windows. The
// narrow paths they work with are in the ANSI code page, as the C runtime's
// fopen() reads them. The system's ANSI calls (CreateFileA and the like)
// stop at MAX_PATH, 260 characters, where fopen(), which widens the path
// itself, goes as far as the wide calls go (under wine, any length). So
// every path goes to the wide calls, widened as fopen() widens it, and a
// long one in the form with which the wide calls take it on every system.
#ifndef BMPGRID_SHARED_SYSTEM_PATH_WIN32_H
#define BMPGRID_SHARED_SYSTEM_PATH_WIN32_H

#include <memory>

#include "heap.h"

namespace bmpgrid {

using HeapWide = std::unique_ptr<wchar_t[], FreeDeleter>;

// `path` in UTF-16: the ANSI code page's conversion, refusing bytes that
// are no text of it. Null when refused or without memory.
HeapWide widePath(const char* path);

// A wide path as the system's wide calls take it. Where its full form (the
// current folder before a relative path, `.` and `..` resolved, every `/`
// made `\`) reaches MAX_PATH, it is that full form behind the \\?\ prefix
// (\\?\UNC\ for a network share), with which those calls go on to their
// own limit of 32767 characters; below MAX_PATH, and for device names
// (\\.\NUL), it is the path unchanged, which the system reads as it always
// did. Null without memory.
HeapWide systemForm(const wchar_t* path);

// systemForm() of widePath(): a narrow path as the system's wide calls take
// it.
HeapWide systemPath(const char* path);

}  // namespace bmpgrid

#endif
