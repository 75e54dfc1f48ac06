// PNG and JPEG, through libspng and libjpeg-turbo when the build has them
// (BMPGRID_IMAGE_CODECS); a build without them refuses both with a reason.
#ifndef BMPGRID_CLI_CODECS_H
#define BMPGRID_CLI_CODECS_H

#include <string>

#include "bmp_decode.h"
#include "picture.h"

namespace cli {

bool isPng(const FileBytes& file);
bool isJpeg(const FileBytes& file);

// Whether this build reads and writes PNG and JPEG.
bool haveCodecs();

// Grey, palette, 16-bit (rounded to 8) and interlaced PNGs alike; a PNG with
// an alpha channel or a transparent colour gives a picture with alpha. The
// rows come top-down.
bool decodePng(const FileBytes& file, Picture* picture, DecodeError* error);

// A JPEG of any subsampling, grey ones included, top-down.
bool decodeJpeg(const FileBytes& file, Picture* picture, DecodeError* error);

// A lossless PNG of `picture` (RGB, or RGBA when it has alpha), its rows
// put top-down whatever their stored order. False with *reason on failure.
bool encodePng(const Picture& picture, FileBytes* png, std::string* reason);

}  // namespace cli

#endif
