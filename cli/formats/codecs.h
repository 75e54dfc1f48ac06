// PNG and JPEG, through libspng and libjpeg when the build has them
// (BMPGRID_IMAGE_CODECS); a build without them refuses both with a reason.
// Every decoder and encoder works a row at a time, so that a picture of any
// size passes through a few rows of memory.
#ifndef BMPGRID_CLI_CODECS_H
#define BMPGRID_CLI_CODECS_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bmp_decode.h"
#include "picture.h"

namespace cli {

// From the first bytes of a file.
bool isPng(const FileBytes& head);
bool isJpeg(const FileBytes& head);

// Whether this build reads and writes PNG and JPEG.
bool haveCodecs();

// The reason a build without the codecs gives for a PNG or JPEG it cannot
// write.
std::string noCodecsReason();

// Grey, palette, 16-bit (rounded to 8) and interlaced PNGs alike; a PNG with
// an alpha channel or a transparent colour gives a picture with alpha. The
// rows come top-down, as they are decoded; an interlaced PNG is decoded
// whole first, since its last pass touches every row. A header claiming
// more than `maxPixels` is refused before anything is allocated or handed
// to `target` (see pixelsAllowed()); so in decodeJpeg().
bool decodePng(std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error);

// A JPEG of any subsampling, grey, colour, CMYK or YCCK, top-down, by
// scanlines; its EXIF orientation goes to target.start. A JPEG whose data
// ends early or is damaged is refused with the decoder's words; what the
// decoder reports without losing pixels is added to *warnings.
bool decodeJpeg(std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, std::vector<std::string>* warnings,
                DecodeError* error);

struct EncodeSettings {
    PictureFormat format = PictureFormat::kPng;
    int quality = kDefaultQuality;  // JPEG, 1 to 100
    bool keepAlpha = true;   // a PNG of 32-bit rows has an alpha channel
    // A PNG compressed in strips on `threads` threads, for one large
    // picture; its bytes do not depend on the number of threads (they
    // differ from those of one stream, which pieces are written as, each
    // on a thread of its own).
    bool strips = false;
    int threads = 1;
};

// The threads that encode: as many as the processors this process may run
// on (its affinity: taskset, a container's CPU set), at most
// kMaxEncodingThreads, never more than `jobs`. BMPGRID_THREADS (1 to 64)
// overrides that count, so that tests can compare one thread with many.
constexpr int kMaxEncodingThreads = 8;
int encodingThreads(int jobs);

// Encodes a picture whose rows `next` hands out top line first, packed as
// `shape` says, into `out`. False with *reason on failure (a failed read
// of a row: errno's reason).
bool encodePicture(const PictureShape& shape, const std::function<bool(std::uint8_t* row)>& next,
                   const EncodeSettings& settings, std::FILE* out, std::string* reason);

}  // namespace cli

#endif
