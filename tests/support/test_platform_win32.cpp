#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include "test_platform.h"

namespace fixture {

// Windows has no full device. Under wine, drive Z: is the host's root
// folder, so the host's /dev/full is reachable, and a write to it fails
// in the C runtime as a full disk does.
std::string fullDevice() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (!wine) return "";
    const HANDLE device = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return "";
    CloseHandle(device);
    return "Z:/dev/full";
}

std::string nullDevice() { return "NUL"; }

int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 2048; ++fd) count += _get_osfhandle(fd) != -1;
    return count;
}

std::vector<std::string> temporaryFolderVariables() { return {"TMP", "TEMP"}; }

// The C runtime keeps the system's copy of the environment in step; an
// empty value removes the variable.
void setEnvironment(const std::string& name, const char* value) { _putenv_s(name.c_str(), value ? value : ""); }

}  // namespace fixture
