// Owners for what a call takes from the C runtime, so that every way out of
// a call frees and closes what it made.
#ifndef BMPGRID_SHARED_HEAP_H
#define BMPGRID_SHARED_HEAP_H

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace bmpgrid {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// Closes without looking at the result: a file whose close matters (one being
// written) is closed explicitly with closeChecked() first. A stream given a
// buffer of ours (setvbuf) carries it here, to be freed after the close,
// which may still use it.
struct FileCloser {
    void* buffer = nullptr;
    void operator()(std::FILE* file) const {
        std::fclose(file);
        std::free(buffer);
    }
};

using HeapBytes = std::unique_ptr<unsigned char[], FreeDeleter>;
using HeapChars = std::unique_ptr<char[], FreeDeleter>;
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file that was written to and tells whether everything buffered
// reached it: the last flush is where a full medium shows up for a small
// file. The flush is made and checked before fclose(), since not every C
// runtime reports a failed flush from fclose() (Windows' msvcrt under wine
// returns 0).
inline bool closeChecked(FileHandle& file) {
    void* buffer = file.get_deleter().buffer;
    file.get_deleter().buffer = nullptr;
    std::FILE* raw = file.release();
    bool failed = std::fflush(raw) != 0;
    failed |= std::ferror(raw) != 0;
    failed |= std::fclose(raw) != 0;
    std::free(buffer);
    return !failed;
}

}  // namespace bmpgrid

#endif
