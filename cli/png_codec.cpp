// PNG through libspng.
#include <spng.h>

#include <cstdlib>
#include <memory>

#include "codecs.h"
#include "exit_status.h"

namespace cli {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// Returns false in every case, so a caller can report a libspng code and leave in one statement.
bool damaged(DecodeError* error, int code) {
    error->status = kExitFailed;
    error->reason = std::string("is not a readable PNG: ") + spng_strerror(code);
    return false;
}

}  // namespace

bool haveCodecs() { return true; }

// Reads the header, checks the size before any pixel memory is taken, decodes to 16-bit RGBA, then
// narrows into the picture's 8-bit layout. On false, error holds the status and reason; the
// picture may already be partly filled if its own allocation failed.
bool decodePng(const FileBytes& file, Picture* picture, DecodeError* error) {
    Context ctx(spng_ctx_new(0));
    if (!ctx) return damaged(error, SPNG_EMEM);
    // The pixel limit below is the tool's; libspng's own chunk limits stay.
    int code = spng_set_png_buffer(ctx.get(), file.data(), file.size());
    spng_ihdr ihdr{};
    if (!code) code = spng_get_ihdr(ctx.get(), &ihdr);
    if (code) return damaged(error, code);
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    if (std::uint64_t(ihdr.width) * ihdr.height > kMaxPixels) {
        error->status = kExitFailed;
        error->reason = "is too large: " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                        " pixels do not fit a BMP the slicer takes";
        return false;
    }
    spng_trns trns{};
    // A tRNS chunk gives transparency to images whose colour type has no alpha channel, so such a
    // picture needs a fourth channel too. A nonzero result here, as when the chunk is absent, is
    // not an error.
    const bool transparentColour = spng_get_trns(ctx.get(), &trns) == 0;
    const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || transparentColour;

    // Every PNG decodes to 16 bits a channel, so that 16-bit files round to
    // 8 bits rather than lose their low byte; 8-bit values come back exact.
    std::size_t size = 0;
    // The size is in bytes, while the vector holds two-byte samples, hence the halving.
    code = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA16, &size);
    if (code) return damaged(error, code);
    std::vector<std::uint16_t> wide(size / 2);
    // SPNG_DECODE_TRNS applies the tRNS chunk to the alpha samples; without it, transparent pixels
    // would come out opaque.
    code = spng_decode_image(ctx.get(), wide.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
    if (code) return damaged(error, code);

    picture->width = static_cast<std::int32_t>(ihdr.width);
    picture->rows = static_cast<std::int32_t>(ihdr.height);
    picture->alpha = alpha;
    picture->topDown = true;
    spng_phys phys{};
    // Unit 1 means pixels per metre, the unit the picture stores. With any other unit the numbers
    // give just an aspect ratio, so the picture's fields are left as they were.
    if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1) {
        picture->xPelsPerMeter = static_cast<std::int32_t>(phys.ppu_x);
        picture->yPelsPerMeter = static_cast<std::int32_t>(phys.ppu_y);
    }
    const int out = picture->bytesPerPixel();
    if (!picture->allocate()) return damaged(error, SPNG_EMEM);
    // Rounds to nearest. An 8-bit 200 arrives as 200 * 257 = 51400 and returns as 200, while
    // 0x12FF becomes 19, where dropping the low byte would give 18. The largest product, 65535 *
    // 255 + 32767, fits 32 bits.
    const auto eight = [](std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); };
    for (std::size_t i = 0, n = std::size_t(ihdr.width) * ihdr.height; i < n; ++i) {
        // libspng gives 16-bit samples in host byte order.
        const std::uint16_t* p = &wide[4 * i];
        std::uint8_t* q = picture->pixels.get() + i * std::size_t(out);
        // The picture stores blue, green, red, so samples 0 and 2 trade places.
        q[0] = eight(p[2]);
        q[1] = eight(p[1]);
        q[2] = eight(p[0]);
        if (alpha) q[3] = eight(p[3]);
    }
    return true;
}

// Turns the picture into 8-bit RGB or RGBA and encodes it in memory. png is assigned at the very
// end, so a failure leaves it untouched and sets reason.
bool encodePng(const Picture& picture, FileBytes* png, std::string* reason) {
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        *reason = spng_strerror(SPNG_EMEM);
        return false;
    }
    // Must precede encoding: it makes libspng collect the output in a buffer of its own, fetched
    // below.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(picture.width);
    ihdr.height = static_cast<std::uint32_t>(picture.rows);
    ihdr.bit_depth = 8;
    ihdr.color_type = picture.alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    int code = spng_set_ihdr(ctx.get(), &ihdr);
    // The resolution is written when both values are positive; otherwise the chunk is left out.
    if (!code && picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        spng_phys phys{};
        phys.ppu_x = static_cast<std::uint32_t>(picture.xPelsPerMeter);
        phys.ppu_y = static_cast<std::uint32_t>(picture.yPelsPerMeter);
        phys.unit_specifier = 1;
        code = spng_set_phys(ctx.get(), &phys);
    }
    if (code) {
        *reason = spng_strerror(code);
        return false;
    }
    // PNG rows run top-down and channels red, green, blue (alpha).
    const std::size_t channels = picture.alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(picture.width) * channels;
    std::vector<std::uint8_t> rgb(rowBytes * std::size_t(picture.rows));
    for (std::int32_t y = 0; y < picture.rows; ++y) {
        // Bottom-up pictures are read from their last stored row: with 3 rows, output row 0 takes
        // stored row 2.
        const std::int32_t stored = picture.topDown ? y : picture.rows - 1 - y;
        // The same rowBytes steps through source and target, so the picture's rows must be packed
        // without BMP's padding to four bytes.
        const std::uint8_t* from = picture.pixels.get() + std::size_t(stored) * rowBytes;
        std::uint8_t* to = rgb.data() + std::size_t(y) * rowBytes;
        for (std::size_t x = 0; x < std::size_t(picture.width); ++x) {
            to[x * channels] = from[x * channels + 2];
            to[x * channels + 1] = from[x * channels + 1];
            to[x * channels + 2] = from[x * channels];
            if (channels == 4) to[x * channels + 3] = from[x * channels + 3];
        }
    }
    // SPNG_FMT_PNG says the pixels already match the header's colour type and depth.
    // SPNG_ENCODE_FINALIZE writes the closing chunk, without which the file would be incomplete.
    code = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (code) {
        *reason = spng_strerror(code);
        return false;
    }
    std::size_t size = 0;
    int error = 0;
    // The buffer passes to the caller here, so it is copied into png and then released with
    // free(); freeing the context does not release it.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    if (!buffer) {
        *reason = spng_strerror(error);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    png->assign(bytes, bytes + size);
    std::free(buffer);
    return true;
}

}  // namespace cli
