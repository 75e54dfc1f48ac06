// Whole files in and out, named by UTF-8 paths, with the one error line the
// tool prints when that fails.
#ifndef BMPGRID_CLI_FILE_BYTES_H
#define BMPGRID_CLI_FILE_BYTES_H

#include <cstdint>
#include <string>

#include "bmp_decode.h"
#include "image_load.h"
#include "picture.h"

namespace cli {

// Opens `path` to be read as a picture, a regular file only, without
// waiting on a FIFO (see os::openInput). On failure prints the one error
// line: "bmpgrid: cannot read 'path': not a regular file" (or "Is a
// directory"), or "bmpgrid: cannot open 'path': <reason>".
bmpgrid::FileHandle openInputFile(const std::string& path);

// That line for what os::openInput reported.
void reportInput(const std::string& path, bool notRegular, int error);

// Reads all of `path`, or its first `limit` bytes. On failure prints
// "bmpgrid: cannot open|read 'path': <reason>" and returns false.
bool readWholeFile(const std::string& path, FileBytes* bytes, std::uint64_t limit = UINT64_MAX);

// The start of a private file's name in the system's temporary folder
// (TMPDIR, TMP): the folder and `name`, to which the creator adds its own
// random part. While a place is set (placeTemporaries), the folder is the
// one it gives, unless it gives none.
std::string temporaryStem(const char* name);

// Where temporaryStem() puts private files from now on: the folder `place`
// returns (called at each use; empty: the system's temporary folder), or,
// for null, the system's temporary folder.
void placeTemporaries(std::string (*place)());

// A temporary file that is removed when the holder goes, on every path out.
// An interrupt removes it too.
struct TemporaryFile {
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();
    void adopt(const std::string& name);  // a file just created
    void release();                       // once renamed into place
    std::string path;
    int interruptSlot = -1;
};


// Loads a 24- or 32-bit BMP (as the libraries write them) through the
// tool's own file opening, which takes UTF-8 paths on every system.
bool loadBmpFile(const std::string& path, bmpgrid::PixelImage* image);

// The pixels of such a BMP as a picture (alpha: its fourth bytes).
Picture pictureOf(const bmpgrid::PixelImage& image);

// The error line for a file the tool could not handle, with errno's reason.
void reportFile(const char* what, const std::string& path, int error);

}  // namespace cli

#endif
