// Plain BMP files a row at a time: the tool's private copies are written as
// the decoder hands over rows, and joined pictures are read back row by row
// for encoding, so that no picture is ever held whole.
#ifndef BMPGRID_CLI_BMP_ROWS_H
#define BMPGRID_CLI_BMP_ROWS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "heap.h"
#include "picture.h"

namespace cli {

// Writes a plain 24- or 32-bit BMP (40-byte header, no colour table): the
// headers first, then each row as it comes, in stored order.
struct BmpRowWriter {
    // Creates a private temporary file named from `stem` (removed when
    // *temporary goes) and writes the headers of `shape`. Prints the error
    // line and returns false on failure.
    bool open(const std::string& stem, const PictureShape& shape, TemporaryFile* temporary);
    // The same into the existing private file `path`, written over from
    // its start (what lies beyond the new rows stays, unread).
    bool overwrite(const std::string& path, const PictureShape& shape);
    // The same into a file that is already open, such as standard output
    // (`name` is for the error line).
    bool start(std::FILE* file, const std::string& name, const PictureShape& shape);
    // One row, packed (3 or 4 bytes a pixel, no padding).
    bool put(const std::uint8_t* row);
    // Flushes and closes, checked. Prints the error line on failure.
    bool finish();

    bool startOwned(const std::string& path, const PictureShape& shape);

    std::vector<std::uint8_t> buffer;  // the stream's, for a file of its own; outlives it
    bmpgrid::FileHandle owned;
    std::FILE* file = nullptr;
    std::string name;
    std::size_t rowBytes = 0;
    std::size_t padding = 0;  // bytes after each row
    std::int32_t written = 0;
    std::int32_t rows = 0;
};

// The bytes of the BMP a BmpRowWriter writes for `shape`: the headers and
// every padded row.
std::uint64_t bmpFileSize(const PictureShape& shape);

// Reads a 24- or 32-bit uncompressed BMP a block of rows at a time, handing
// them out top line first (or, with bottomFirst, bottom line first) whatever
// the stored order.
struct BmpRowReader {
    // False with errno set (EINVAL for a file that is no such BMP).
    bool open(const std::string& path);
    // The same from an open file that another writes as it is read (taken
    // over): a top-down BMP only. Before each read `written` is asked to
    // wait until the file holds that many bytes, and says false when it
    // never will (its writer stopped), which fails the read.
    bool follow(std::FILE* growing, std::function<bool(std::uint64_t bytes)> written);
    // The next row from the top, packed; false on a short or failed read.
    bool next(std::uint8_t* row);
    bool readHeaders();

    PictureShape shape;  // topDown: the stored order
    bool bottomFirst = false;  // set before the first next()
    std::function<bool(std::uint64_t bytes)> await;  // follow()'s
    bmpgrid::FileHandle file;
    std::uint32_t offset = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> block;
    std::int32_t blockFirst = 0;  // the first stored row in `block`
    std::int32_t blockRows = 0;
    std::int32_t done = 0;  // rows handed out
};

}  // namespace cli

#endif
