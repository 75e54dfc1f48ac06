#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

#include "open_input.h"
#include "system_path_win32.h"

namespace bmpgrid {

std::FILE* openRegularFile(const char* path) {
    // Shared for deletion too: a slice or a join puts a new piece or output
    // in place by renaming over the old one, which Windows refuses while
    // the old one is open without that share. A reader keeps reading the
    // old file, as on POSIX. Opening a pipe or a device does not wait here,
    // so the type is checked on the open stream. The wide call takes every
    // path fopen() took, however long.
    const HeapWide name = systemPath(path);
    if (!name) return nullptr;
    const HANDLE handle = CreateFileW(name.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);
        return nullptr;
    }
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
