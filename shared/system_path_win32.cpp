#include "system_path_win32.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace bmpgrid {
namespace {

HeapWide allocateWide(std::size_t units) {
    return HeapWide(static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t))));
}

HeapWide copyOf(const wchar_t* path) {
    const std::size_t units = std::wcslen(path) + 1;
    HeapWide copy = allocateWide(units);
    if (copy) std::wmemcpy(copy.get(), path, units);
    return copy;
}

bool startsWith(const wchar_t* text, const wchar_t* start) {
    return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

}  // namespace

HeapWide widePath(const char* path) {
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    HeapWide wide = allocateWide(static_cast<std::size_t>(units));
    if (!wide || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.get(), units) != units)
        return nullptr;
    return wide;
}

HeapWide systemForm(const wchar_t* path) {
    // Already in the system's own form, or naming nothing: as given.
    if (path[0] == L'\0' || startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\")) return copyOf(path);
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    // Where the system cannot make the full form, its own call on the path
    // gives the reason.
    if (needed == 0 || needed <= MAX_PATH) return copyOf(path);
    HeapWide full = allocateWide(needed);
    if (!full) return nullptr;
    const DWORD length = GetFullPathNameW(path, needed, full.get(), nullptr);
    if (length == 0 || length >= needed) return copyOf(path);  // the current folder changed meanwhile
    // A device name in any folder (C:\long\...\NUL) is the device.
    if (startsWith(full.get(), L"\\\\.\\") || startsWith(full.get(), L"\\\\?\\")) return full;
    // \\server\share\... becomes \\?\UNC\server\share\...
    const bool share = startsWith(full.get(), L"\\\\");
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    const wchar_t* rest = share ? full.get() + 1 : full.get();
    const std::size_t prefixLength = std::wcslen(prefix);
    const std::size_t restLength = std::wcslen(rest);
    HeapWide prefixed = allocateWide(prefixLength + restLength + 1);
    if (!prefixed) return nullptr;
    std::wmemcpy(prefixed.get(), prefix, prefixLength);
    std::wmemcpy(prefixed.get() + prefixLength, rest, restLength + 1);
    return prefixed;
}

HeapWide systemPath(const char* path) {
    const HeapWide wide = widePath(path);
    return wide ? systemForm(wide.get()) : nullptr;
}

}  // namespace bmpgrid
