/*
 * Makes PNG and JPEG files in memory with libspng and TurboJPEG, for tests that need compressed
 * input. Both functions copy the encoder's output into a Bytes and release the library's buffer
 * before they return. An encoding error is recorded as a test failure.
 */
#include "codec_fixture.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>

namespace fixture {

Bytes writePng(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth,
               const Bytes& samples, bool interlaced, const Bytes& palette, const Bytes& transparency) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Must be set before encoding, so that the finished file can be fetched from the context as a
    // buffer.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width, ihdr.height = height, ihdr.bit_depth = depth, ihdr.color_type = colourType;
    ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    spng_set_ihdr(ctx, &ihdr);
    if (!palette.empty()) {
        spng_plte plte{};
        // The palette is packed as red, green, blue: 12 bytes make 4 entries.
        plte.n_entries = std::uint32_t(palette.size() / 3);
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
        spng_set_plte(ctx, &plte);
    }
    if (!transparency.empty()) {
        spng_trns trns{};
        // One alpha byte per palette entry, starting at entry 0; this form applies to
        // indexed-colour images.
        trns.n_type3_entries = std::uint32_t(transparency.size());
        for (std::size_t i = 0; i < transparency.size(); ++i) trns.type3_alpha[i] = transparency[i];
        spng_set_trns(ctx, &trns);
    }
    Bytes data = samples;
    // Samples are taken as already laid out in the PNG's own colour type and depth, and the
    // finalize flag writes the closing chunk.
    const int code = spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    EXPECT_EQ(code, 0) << spng_strerror(code);
    std::size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    Bytes png(buffer, buffer + size);
    // The fetched buffer belongs to the caller, so freeing the context would not release it.
    std::free(buffer);
    spng_ctx_free(ctx);
    return png;
}

Bytes compressJpeg(const Bytes& pixels, int width, int height, int format, int subsampling, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means rows are packed without padding. The null output pointer makes the library
    // allocate the buffer, which is why tjFree releases it.
    const int failed = tjCompress2(handle, pixels.data(), width, 0, height, format, &jpeg, &size, subsampling, quality, 0);
    EXPECT_EQ(failed, 0) << tjGetErrorStr2(handle);
    Bytes file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

}  // namespace fixture
