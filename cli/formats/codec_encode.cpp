#include "codec_parts.h"

namespace cli {

bool encodePicture(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                   const EncodeSettings& settings, std::FILE* out, std::string* reason) {
    if (settings.format == PictureFormat::kJpeg) return encodeJpeg(shape, next, settings, out, reason);
    return encodePng(shape, next, settings, out, reason);
}

}  // namespace cli
