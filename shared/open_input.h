// Opening a file that is to be read as a BMP: a source or a piece.
#ifndef BMPGRID_SHARED_OPEN_INPUT_H
#define BMPGRID_SHARED_OPEN_INPUT_H

#include <cstdio>

namespace bmpgrid {

// Opens `path` for reading in binary mode when it names a regular file.
// Anything else (a FIFO, a device, a directory) is refused without waiting
// for it: such a file cannot be read the way an image is (the reader seeks
// to the pixel rows), and opening a FIFO would wait for a writer that may
// never come. Returns null when the file cannot be opened or is refused;
// the caller owns the stream.
std::FILE* openInput(const char* path);

}  // namespace bmpgrid

#endif
