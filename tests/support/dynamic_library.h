// Loading a shared library by file name and finding a function in it, the
// way a host does: dlopen/dlsym, or LoadLibrary/GetProcAddress on Windows.
#ifndef BMPGRID_TESTS_DYNAMIC_LIBRARY_H
#define BMPGRID_TESTS_DYNAMIC_LIBRARY_H

#include <string>

namespace fixture {

struct DynamicLibrary {
    explicit DynamicLibrary(const std::string& path);  // path in UTF-8
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool loaded() const { return handle != nullptr; }
    // The address of an exported symbol, or null.
    void* find(const char* name) const;
    // Why the last load or look-up failed, for test messages.
    static std::string lastError();

    void* handle;
};

}  // namespace fixture

#endif
