/*
 * Loads a DLL through the wide-character call, so that a UTF-8 path does not depend on the code
 * page.
 */
#include <windows.h>

#include "dynamic_library.h"
#include "test_env.h"

namespace fixture {

namespace {

std::wstring utf16(const std::string& utf8) {
    const WideString w = wide(utf8);
    return std::wstring(w.begin(), w.end());
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) : handle(LoadLibraryW(utf16(path).c_str())) {}

DynamicLibrary::~DynamicLibrary() {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

void* DynamicLibrary::find(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

// Ask right after the failure: another system call on this thread may replace the code.
std::string DynamicLibrary::lastError() { return "error " + std::to_string(GetLastError()); }

}  // namespace fixture
