// Fuzzes the tool's PNG reader (libspng's progressive decoding and the
// tool's conversion of its rows) on arbitrary bytes, their chunk CRCs
// mended first (see png_crc.h).
#include <cstdint>
#include <vector>

#include "codec_target.h"
#include "codecs.h"
#include "png_crc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> png(data, data + size);
    fuzz::mendChunkCrcs(&png);
    fuzz::decodeChecked(png.data(), png.size(), [](std::FILE* in, const cli::RowTarget& target, cli::DecodeError* error) {
        return cli::decodePng(in, fuzz::kMaxPixels, target, error);
    });
    return 0;
}
