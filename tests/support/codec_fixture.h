// PNG and JPEG files for the tests, written by libspng and TurboJPEG
// themselves: encoders independent of the tool's own.
#ifndef BMPGRID_TESTS_CODEC_FIXTURE_H
#define BMPGRID_TESTS_CODEC_FIXTURE_H

#include <cstdint>

#include "bmp_fixture.h"

namespace fixture {

// Writes a PNG through libspng: `samples` are top-down rows of the colour
// type and depth; a palette as RGB triples, transparency per palette entry.
Bytes writePng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
               const Bytes& samples, bool interlaced, const Bytes& palette = {}, const Bytes& transparency = {});

// A JPEG from TurboJPEG: `pixels` top-down in TurboJPEG's pixel `format`
// (TJPF_*), with its `subsampling` (TJSAMP_*).
Bytes compressJpeg(const Bytes& pixels, int width, int height, int format, int subsampling, int quality = 95);

}  // namespace fixture

#endif
