// What the PNG and JPEG halves of the codecs share, and the two encoders
// that encodePicture() chooses between.
#ifndef BMPGRID_CLI_CODEC_PARTS_H
#define BMPGRID_CLI_CODEC_PARTS_H

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codecs.h"
#include "exit_status.h"
#include "os.h"

namespace cli {

// A row target that stopped has printed its own line.
inline bool failedAlready(DecodeError* error) {
    error->status = kExitFailed;
    error->reason.clear();
    return false;
}

// A row that could not be read back for encoding.
inline bool readFailed(std::string* reason) {
    *reason = "cannot read the joined rows: " + os::reason(errno ? errno : EIO);
    return false;
}

bool encodePng(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
               const EncodeSettings& settings, std::FILE* out, std::string* reason);
// A PNG in strips compressed on settings.threads threads (png_strips.cpp):
// every row filtered by Sub, deflated at `level`.
bool encodePngStrips(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                     const EncodeSettings& settings, int level, std::FILE* out, std::string* reason);
bool encodeJpeg(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                const EncodeSettings& settings, std::FILE* out, std::string* reason);
// A JPEG in strips encoded on settings.threads threads (jpeg_strips.cpp),
// with a restart marker after every row of blocks.
bool encodeJpegStrips(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                      const EncodeSettings& settings, std::FILE* out, std::string* reason);
// One such strip, `pixels` holding its shape.rows packed rows, as a JPEG
// of its own into *out.
bool encodeJpegStrip(const PictureShape& shape, const std::uint8_t* pixels, const EncodeSettings& settings,
                     std::vector<std::uint8_t>* out, std::string* reason);
// The rows of pixels a row of blocks spans in the JPEGs the tool writes.
int jpegBlockRows();

}  // namespace cli

#endif
