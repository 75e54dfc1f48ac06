// Fuzzes the tool's own reader of BMP flavours (bit fields, palettes,
// run-length data, short headers) on arbitrary bytes.
// Input: two bytes that are skipped, so that the slicer's corpus serves
// here too, then the file.
#include <cstdint>
#include <cstdlib>

#include "bmp_decode.h"
#include "fuzz_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const cli::FileBytes file(data + 2, data + size);
    cli::Picture picture;
    cli::DecodeError error;
    if (cli::decodeBmp(file, fuzz::kMaxPixels, &picture, &error)) {
        // Reading every byte lets the sanitizer check that the block holds
        // all the bytes the picture's sizes say.
        if (picture.width <= 0 || picture.rows <= 0 || !picture.pixels) std::abort();
        if (std::uint64_t(picture.width) * std::uint64_t(picture.rows) > fuzz::kMaxPixels) std::abort();
        volatile unsigned sink = 0;  // keeps the reads from being dropped
        for (std::size_t i = 0; i < picture.size(); ++i) sink = sink + picture.pixels[i];
    } else if (error.status < 1 || error.status > 5 || error.reason.empty()) {
        std::abort();  // a failure without a status the tool documents, or without a reason
    }
    return 0;
}
