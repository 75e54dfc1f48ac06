// Turning whatever picture the user names into a BMP the slicer takes.
#ifndef BMPGRID_CLI_SLICE_SOURCE_H
#define BMPGRID_CLI_SLICE_SOURCE_H

#include <cstdint>
#include <string>

#include "file_bytes.h"
#include "options.h"

namespace cli {

struct SourceOptions {
    bool keepOrientation = false;  // a JPEG's EXIF orientation is not applied
    bool quiet = false;            // no line about the orientation
    std::uint64_t maxPixels = kDefaultMaxPixels;  // of a decoded picture; 0: no limit
    std::string roomWhat = "the decoded picture";  // its private copy, in the line about room
};

// What the slicer is given and the private files behind it.
struct PreparedSource {
    std::string path;         // the file the slicer reads
    TemporaryFile input;      // standard input, copied
    TemporaryFile converted;  // a decoded picture as a plain BMP
};

// A BMP the slicer takes is sliced from its own bytes (path = source);
// any other BMP, a PNG or a JPEG is decoded and written as a plain BMP into
// `converted`, which `path` then names. SOURCE "-" is standard input: a
// PNG or a JPEG decoded straight from it, a BMP first copied into `input`
// up to the size its headers describe, anything else refused at once. Returns kExitOk, or prints the one error line and
// returns the exit status.
int prepareSource(const std::string& source, const SourceOptions& options, PreparedSource* prepared);

// The same for a piece of a join, of which only a plain BMP is wanted,
// without lines about orientation: `path` names either `source` itself or
// `converted`, "the converted pieces" in the line about room.
int prepareSource(const std::string& source, std::uint64_t maxPixels, std::string* path, TemporaryFile* converted);

}  // namespace cli

#endif
