// Opening a file that is to be read as a BMP: a source or a piece.
#ifndef BMPGRID_SHARED_OPEN_INPUT_H
#define BMPGRID_SHARED_OPEN_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "heap.h"

namespace bmpgrid {

// The read buffer every input stream gets. A piece of a fine grid is a few
// kilobytes: with this buffer its headers and rows come in with one read,
// where the C runtime's own buffer (a page on most systems, sized by one
// more fstat) takes three or four. Larger reads go past it, straight to
// their destination.
constexpr std::size_t kInputBufferBytes = std::size_t(64) << 10;

// Opens `path` for reading in binary mode when it names a regular file.
// Anything else (a FIFO, a device, a directory) is refused without waiting
// for it: such a file cannot be read the way an image is (the reader seeks
// to the pixel rows), and opening a FIFO would wait for a writer that may
// never come. Returns null when the file cannot be opened or is refused.
// The stream reads through a buffer of kInputBufferBytes where one can be
// had, and through the C runtime's own otherwise.
FileHandle openInput(const char* path);

// openInput without a buffer: for a reader that reads in large blocks of
// its own and seeks between them, which a stream buffer would only refill
// and throw away.
FileHandle openInputUnbuffered(const char* path);

// The platform's part of openInput: the regular file opened, or null.
std::FILE* openRegularFile(const char* path);

// The size of an open regular file in bytes. False when the system cannot
// tell.
bool inputSize(std::FILE* file, std::uint64_t* size);

// Reads `bytes` bytes at `offset` from the start into `to`, where
// *position is where the stream stands: it seeks only when the read does
// not follow on from the last one, and moves *position past what it read.
// False on a failed seek or a short read.
bool readInputAt(std::FILE* file, std::uint64_t* position, std::uint64_t offset, unsigned char* to,
                 std::size_t bytes);

// Moves the stream to `offset` from the start, with 64-bit offsets on
// every platform (fseek takes a long, 32 bits on Windows and 32-bit Linux).
bool seekInput(std::FILE* file, std::uint64_t offset);

}  // namespace bmpgrid

#endif
