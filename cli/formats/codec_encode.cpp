#include <cerrno>

#include "codec_parts.h"

namespace cli {

bool encodePicture(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                   const EncodeSettings& settings, std::FILE* out, std::string* reason) {
    errno = 0;
    const bool jpeg = settings.format == PictureFormat::kJpeg;
    const bool done = jpeg && settings.strips ? encodeJpegStrips(shape, next, settings, out, reason)
                      : jpeg                  ? encodeJpeg(shape, next, settings, out, reason)
                                              : encodePng(shape, next, settings, out, reason);
    // A write that failed is named by the codecs in their own words ("stream
    // error", "out of disk space?"); the system's reason is the errno that
    // write left, which they do not touch on their way out.
    if (!done && std::ferror(out) && errno != 0) *reason = os::reason(errno);
    return done;
}

}  // namespace cli
