// Fuzzes the tool's JPEG reader (libjpeg's scanlines, the tool's handling
// of its warnings, CMYK conversion and EXIF orientation) on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_target.h"
#include "codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::decodeChecked(data, size, [](std::FILE* in, const cli::RowTarget& target, cli::DecodeError* error) {
        std::vector<std::string> warnings;
        const bool decoded = cli::decodeJpeg(in, fuzz::kMaxPixels, target, &warnings, error);
        for (const std::string& warning : warnings)
            if (warning.empty()) std::abort();  // a warning passed on without words
        return decoded;
    });
    return 0;
}
