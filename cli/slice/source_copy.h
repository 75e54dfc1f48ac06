// The private BMP copy a decoded picture is written into, row by row as the
// decoder hands them over, turned upright by the picture's EXIF orientation
// unless the user keeps the stored one.
#ifndef BMPGRID_CLI_SOURCE_COPY_H
#define BMPGRID_CLI_SOURCE_COPY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bmp_rows.h"
#include "file_bytes.h"
#include "picture.h"
#include "row_progress.h"

namespace cli {

struct SourceCopy {
    std::string stem;              // of the temporary file's name
    std::string progressName;      // for the progress line
    bool keepOrientation = false;  // write the rows as stored
    std::string roomWhat;          // names the copy when its file system lacks room
    TemporaryFile* copy = nullptr;  // the finished copy

    // What was found and done, for the line that reports it.
    PictureShape decoded;   // as stored
    PictureShape written;   // as in the copy
    int orientation = 1;
    bool turned = false;

    // Internals.
    BmpRowWriter writer;
    TemporaryFile unturned;  // the stored rows of a picture to be turned by a quarter
    std::vector<std::uint8_t> row;
    bool mirror = false;
    std::unique_ptr<RowProgress> progress;
};

// A row target writing into copy->copy. Before the first byte it checks
// that the private folder has room for the copy (for both, when a quarter
// turn holds the stored rows and the turned ones at once).
RowTarget copyTarget(SourceCopy* copy);

// "turned 90 degrees clockwise" and the like: what a viewer does to show a
// picture stored with `orientation` (2 to 8).
std::string orientationWords(int orientation);

}  // namespace cli

#endif
