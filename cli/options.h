// What a command line asks of `slice` and `join`, checked and in plain
// fields: the commands receive these and never see the arguments.
#ifndef BMPGRID_CLI_OPTIONS_H
#define BMPGRID_CLI_OPTIONS_H

#include <cstdint>
#include <string>

#include "picture.h"

namespace cli {

struct SliceOptions {
    std::string source;
    int columns = 0;  // 1 or more
    int rows = 0;     // 1 or more
    std::string outDir;
    bool clean = false;  // remove the pieces of an earlier slice first
    bool quiet = false;  // only warnings and errors
    PictureFormat format = PictureFormat::kBmp;  // of the pieces
    int quality = kDefaultQuality;               // of JPEG pieces
    bool keepOrientation = false;  // a JPEG's stored orientation, not the one its EXIF asks for
    std::uint64_t maxPixels = kDefaultMaxPixels;  // of a decoded source; 0: no limit
};

struct JoinOptions {
    std::string pieces;
    bool counted = false;  // COLUMNS and ROWS given; else worked out from the piece names
    int columns = 0;
    int rows = 0;
    std::string output;
    int tilt = 0;  // 0 to 90 degrees
    bool seeded = false;
    std::uint32_t seed = 0;
    bool quiet = false;
    // For OUTPUT "-" (standard output) or a device, which have no name to
    // take a format from; a named OUTPUT's must agree with its name.
    PictureFormat format = PictureFormat::kBmp;
    bool formatGiven = false;
    int quality = kDefaultQuality;  // of a JPEG output
    std::uint64_t maxPixels = kDefaultMaxPixels;  // of each piece that is decoded; 0: no limit
    // Pieces named by the rows their files store (as a direct library call
    // names those of a bottom-up BMP), not by the picture's rows from the top.
    bool storedRows = false;
};

}  // namespace cli

#endif
