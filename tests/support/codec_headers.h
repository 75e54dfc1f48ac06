// PNG and JPEG files edited byte by byte, for the tests and the fuzz
// corpus alike: headers that claim another size, and EXIF segments. No
// codec is needed for any of it.
#ifndef BMPGRID_TESTS_CODEC_HEADERS_H
#define BMPGRID_TESTS_CODEC_HEADERS_H

#include <cstdint>

#include "bmp_fixture.h"

namespace fixture {

// Where the first marker 0xFF `marker` of a JPEG starts, or its size.
std::size_t findMarker(const Bytes& jpeg, std::uint8_t marker);

// The PNG with its IHDR claiming width x height, its CRC made to match, so
// that only the size is wrong.
Bytes pngClaiming(Bytes png, std::uint32_t width, std::uint32_t height);

// The JPEG with its baseline frame header claiming width x height
// (unchanged when it has none).
Bytes jpegClaiming(Bytes jpeg, std::uint16_t width, std::uint16_t height);

// An APP1 segment holding only an EXIF orientation, in either byte order,
// after another tag, so that a reader has to look on.
Bytes exifSegment(int orientation, bool bigEndian);

// The JPEG with `segment` put right after its start marker.
Bytes withSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment);

}  // namespace fixture

#endif
