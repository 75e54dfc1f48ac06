#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "open_input.h"

namespace bmpgrid {

std::FILE* openInput(const char* path) {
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
    // Reads of a regular file never wait; the flag is cleared all the same
    // so that the stream behaves as one fopen() made.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

}  // namespace bmpgrid
