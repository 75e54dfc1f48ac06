// Fuzzes the tool's EXIF orientation parser on arbitrary APP1 payloads
// (bytes that start "Exif\0\0" in a real one), alone and on its way through
// the JPEG reader: the payload is put into a small valid JPEG, which must
// decode with just the orientation the parser gives for it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_target.h"
#include "codecs.h"
#include "exif_orientation.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An 8 x 8 picture, encoded once by the tool's own JPEG encoder; it holds
// no APP1 segment of its own.
Bytes plainJpeg() {
    cli::PictureShape shape;
    shape.width = 8, shape.rows = 8, shape.topDown = true;
    std::int32_t y = 0;
    const auto next = [&](std::uint8_t* row) {
        for (std::size_t i = 0; i < shape.rowBytes(); ++i) row[i] = std::uint8_t(31 * i + 7 * std::size_t(y));
        ++y;
        return true;
    };
    cli::EncodeSettings settings;
    settings.format = cli::PictureFormat::kJpeg;
    std::FILE* out = std::tmpfile();
    std::string reason;
    if (!out || !cli::encodePicture(shape, next, settings, out, &reason)) std::abort();
    Bytes jpeg(static_cast<std::size_t>(std::ftell(out)));
    std::rewind(out);
    if (std::fread(jpeg.data(), 1, jpeg.size(), out) != jpeg.size() || jpeg.size() < 4) std::abort();
    std::fclose(out);
    return jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int orientation = cli::exifOrientation(data, size);
    if (orientation < 1 || orientation > 8) std::abort();
    // A segment's 2-byte length counts itself, so a payload holds at most
    // 65533 bytes.
    if (size > 65533) return 0;
    static const Bytes plain = plainJpeg();
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t((size + 2) >> 8), std::uint8_t(size + 2)};
    jpeg.insert(jpeg.end(), data, data + size);
    jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());  // after its start marker
    const int given = fuzz::decodeChecked(jpeg.data(), jpeg.size(), [](std::FILE* in, const cli::RowTarget& target,
                                                                       cli::DecodeError* error) {
        std::vector<std::string> warnings;
        return cli::decodeJpeg(in, fuzz::kMaxPixels, target, &warnings, error);
    });
    if (given != orientation) std::abort();  // lost or changed on the way, or the JPEG refused
    return 0;
}
