#include <fcntl.h>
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

}  // namespace bmpgrid
