#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

#include "open_input.h"

namespace bmpgrid {

std::FILE* openRegularFile(const char* path) {
    // Opening a pipe or a device does not wait here, so the type is checked
    // on the open stream.
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool inputSize(std::FILE* file, std::uint64_t* size) {
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool seekInput(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

}  // namespace bmpgrid
