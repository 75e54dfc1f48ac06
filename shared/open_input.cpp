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

bool readInputAt(std::FILE* file, std::uint64_t* position, std::uint64_t offset, unsigned char* to,
                 std::size_t bytes) {
    if (*position != offset) {
        if (!seekInput(file, offset)) return false;
        *position = offset;
    }
    if (std::fread(to, 1, bytes, file) != bytes) return false;
    *position += bytes;
    return true;
}

}  // namespace bmpgrid
