// The one EXIF tag the tool needs: the orientation a camera stores with a
// photograph (a phone held upright stores its picture on its side with
// orientation 6). A few lines of reading instead of a library: nothing
// else in the EXIF block matters here.
#ifndef BMPGRID_CLI_EXIF_ORIENTATION_H
#define BMPGRID_CLI_EXIF_ORIENTATION_H

#include <cstddef>
#include <cstdint>

namespace cli {

// The orientation (1 to 8) in a JPEG APP1 segment's payload, which starts
// "Exif\0\0" and then a TIFF header; 1 (as stored) when the block holds no
// such tag, holds a value out of range, or is damaged.
int exifOrientation(const std::uint8_t* payload, std::size_t size);

}  // namespace cli

#endif
