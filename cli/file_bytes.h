// Whole files in and out, named by UTF-8 paths, with the one error line the
// tool prints when that fails.
#ifndef BMPGRID_CLI_FILE_BYTES_H
#define BMPGRID_CLI_FILE_BYTES_H

#include <string>

#include "bmp_decode.h"
#include "picture.h"

namespace cli {

// Reads all of `path`. On failure prints "bmpgrid: cannot open|read 'path':
// <reason>" and returns false.
bool readWholeFile(const std::string& path, FileBytes* bytes);

// A temporary file that is removed when the holder goes, on every path out.
struct TemporaryFile {
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();
    void release() { path.clear(); }  // once renamed into place
    std::string path;
};

// Writes `picture` as a 24- or 32-bit BMP into a new private temporary file
// named from `stem`. Prints the error line and returns false on failure.
bool writePictureBmp(const Picture& picture, const std::string& stem, TemporaryFile* file);

// The error line for a file the tool could not handle, with errno's reason.
void reportFile(const char* what, const std::string& path, int error);

}  // namespace cli

#endif
