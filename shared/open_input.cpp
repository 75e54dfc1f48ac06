#include "open_input.h"

#include <cstdlib>

namespace bmpgrid {

FileHandle openInput(const char* path) {
    FileHandle file(openRegularFile(path));
    if (!file) return file;
    // Without memory for it, the stream keeps the C runtime's buffer: slower
    // for small files, the same bytes.
    void* buffer = std::malloc(kInputBufferBytes);
    if (buffer && std::setvbuf(file.get(), static_cast<char*>(buffer), _IOFBF, kInputBufferBytes) == 0)
        file.get_deleter().buffer = buffer;
    else
        std::free(buffer);
    return file;
}

FileHandle openInputUnbuffered(const char* path) {
    FileHandle file(openRegularFile(path));
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

}  // namespace bmpgrid
