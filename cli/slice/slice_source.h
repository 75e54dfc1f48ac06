// Turning whatever picture the user names into a BMP the slicer takes.
#ifndef BMPGRID_CLI_SLICE_SOURCE_H
#define BMPGRID_CLI_SLICE_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>

#include "file_bytes.h"
#include "options.h"
#include "source_bands.h"

namespace cli {

struct SourceOptions {
    bool keepOrientation = false;  // a JPEG's EXIF orientation is not applied
    bool quiet = false;            // no line about the orientation
    std::uint64_t maxPixels = kDefaultMaxPixels;  // of a decoded picture; 0: no limit
    std::string roomWhat = "the decoded picture";  // its private copy, in the line about room
    // The grid of BMP pieces a decoded picture is sliced into, which it is
    // then handed over in rows of (see SourceBands); 0: written whole.
    int bandColumns = 0, bandRows = 0;
    SourceBands* bands = nullptr;  // internal
};

// What the slicer is given and the private files behind it.
struct PreparedSource {
    std::string path;         // the file the slicer reads
    TemporaryFile input;      // standard input, copied
    TemporaryFile converted;  // a decoded picture as a plain BMP
    // Set when the picture is being decoded into rows of pieces: `path`
    // and `converted` are then the decoder's until it has finished.
    std::unique_ptr<SourceBands> bands;
};

// A BMP the slicer takes is sliced from its own bytes (path = source);
// any other BMP, a PNG or a JPEG is decoded and written as a plain BMP into
// `converted`, which `path` then names. SOURCE "-" is standard input: a
// PNG or a JPEG decoded straight from it, a BMP first copied into `input`
// up to the size its headers describe, anything else refused at once.
// With a grid of bands in `options`, a picture that is decoded may instead
// come in `prepared->bands`, its decoder still at work. Returns kExitOk, or
// prints the one error line and returns the exit status.
int prepareSource(const std::string& source, const SourceOptions& options, PreparedSource* prepared);

// The same for a piece of a join, of which only a plain BMP is wanted,
// without lines about orientation: `path` names either `source` itself or
// `converted`, "the converted pieces" in the line about room.
int prepareSource(const std::string& source, std::uint64_t maxPixels, std::string* path, TemporaryFile* converted);

}  // namespace cli

#endif
