/*
 * Wraps a dlopen() handle, with every undefined symbol resolved at load, so that a missing one
 * fails there and not in a later call.
 */
#include <dlfcn.h>

#include "dynamic_library.h"

namespace fixture {

DynamicLibrary::DynamicLibrary(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}

DynamicLibrary::~DynamicLibrary() {
    if (handle) dlclose(handle);
}

void* DynamicLibrary::find(const char* name) const { return dlsym(handle, name); }

std::string DynamicLibrary::lastError() {
    // dlerror() also clears the message, so a second call in a row gives "".
    const char* message = dlerror();
    return message ? message : "";
}

}  // namespace fixture
