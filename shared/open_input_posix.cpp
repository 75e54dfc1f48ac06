#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "open_input.h"

namespace bmpgrid {

std::FILE* openRegularFile(const char* path) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO without a
    // writer; the type is checked on the open descriptor, so nothing can be
    // swapped in between the check and the read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // The flag stays: it means nothing for a regular file, whose reads
    // never wait, and clearing it would cost two more calls per piece.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

bool inputSize(std::FILE* file, std::uint64_t* size) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool seekInput(std::FILE* file, std::uint64_t offset) {
    // The build asks for a 64-bit off_t everywhere.
    static_assert(sizeof(off_t) == 8, "64-bit file offsets");
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace bmpgrid
