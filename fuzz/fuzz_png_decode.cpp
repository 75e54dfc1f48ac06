// Fuzzes the tool's PNG reader (libspng's progressive decoding and the
// tool's conversion of its rows) on arbitrary bytes.
#include <cstdint>

#include "codec_target.h"
#include "codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::decodeChecked(data, size, [](std::FILE* in, const cli::RowTarget& target, cli::DecodeError* error) {
        return cli::decodePng(in, fuzz::kMaxPixels, target, error);
    });
    return 0;
}
