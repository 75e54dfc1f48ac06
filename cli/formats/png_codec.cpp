// PNG through libspng, a row at a time both ways.
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "codec_parts.h"
#include "codecs.h"
#include "exit_status.h"

namespace cli {
namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

bool damaged(DecodeError* error, int code) {
    error->status = kExitFailed;
    error->reason = std::string("is not a readable PNG: ") + spng_strerror(code);
    return false;
}

std::uint8_t eight(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// One decoded row (RGBA, 8 or 16 bits a channel in host order) as packed
// blue, green, red (alpha).
void toBgr(const std::uint8_t* from, bool sixteen, bool alpha, std::int32_t width, std::uint8_t* to) {
    const std::size_t out = alpha ? 4 : 3;
    if (sixteen) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(from);
        for (std::size_t x = 0; x < std::size_t(width); ++x, p += 4, to += out) {
            to[0] = eight(p[2]), to[1] = eight(p[1]), to[2] = eight(p[0]);
            if (alpha) to[3] = eight(p[3]);
        }
        return;
    }
    for (std::size_t x = 0; x < std::size_t(width); ++x, from += 4, to += out) {
        to[0] = from[2], to[1] = from[1], to[2] = from[0];
        if (alpha) to[3] = from[3];
    }
}

// Chosen by measurement (see the README): zlib level 4 with every row
// filtered by Paeth's predictor and zlib's default strategy. Against level 6
// with the filter chosen per row among all five, it writes a photograph
// about 4 times as fast for about 10 % more bytes, and drawings in about half
// the time for about 7 % more.
constexpr int kCompressionLevel = 4;
constexpr int kFilters = SPNG_FILTER_CHOICE_PAETH;
constexpr int kStrategy = 0;  // Z_DEFAULT_STRATEGY

}  // namespace

bool haveCodecs() { return true; }

std::string noCodecsReason() { return std::string(); }

bool decodePng(std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error) {
    Context ctx(spng_ctx_new(0));
    if (!ctx) return damaged(error, SPNG_EMEM);
    // The pixel limit below is the tool's; libspng's own chunk limits stay.
    int code = spng_set_png_file(ctx.get(), in);
    spng_ihdr ihdr{};
    if (!code) code = spng_get_ihdr(ctx.get(), &ihdr);
    if (code) return damaged(error, code);
    if (!pixelsAllowed(ihdr.width, ihdr.height, maxPixels, error)) return false;
    spng_trns trns{};
    const bool transparentColour = spng_get_trns(ctx.get(), &trns) == 0;
    PictureShape shape;
    shape.width = static_cast<std::int32_t>(ihdr.width);
    shape.rows = static_cast<std::int32_t>(ihdr.height);
    shape.alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                  ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || transparentColour;
    shape.topDown = true;
    spng_phys phys{};
    if (spng_get_phys(ctx.get(), &phys) == 0 && phys.unit_specifier == 1) {
        shape.xPelsPerMeter = static_cast<std::int32_t>(phys.ppu_x);
        shape.yPelsPerMeter = static_cast<std::int32_t>(phys.ppu_y);
    }

    // 16-bit files decode to 16 bits a channel, so that they round to 8
    // bits rather than lose their low byte; everything else to 8 bits,
    // exact.
    const bool sixteen = ihdr.bit_depth == 16;
    const int format = sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const std::size_t decodedBytes = std::size_t(ihdr.width) * (sixteen ? 8 : 4);
    code = spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (code) return damaged(error, code);
    if (!target.start(shape, 1)) return failedAlready(error);

    std::vector<std::uint8_t> packed(shape.rowBytes());
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    // An interlaced PNG's passes each touch rows all over the picture, so it
    // is decoded whole before its first row can go on.
    std::vector<std::uint8_t> decoded;
    if (interlaced) {
        try {
            decoded.resize(decodedBytes * ihdr.height);
        } catch (const std::bad_alloc&) {
            return damaged(error, SPNG_EMEM);
        }
    } else {
        decoded.resize(decodedBytes);
    }
    std::uint32_t rowsDone = 0;
    do {
        std::uint8_t* into = decoded.data();
        if (interlaced) {
            spng_row_info info{};
            code = spng_get_row_info(ctx.get(), &info);
            if (code) return damaged(error, code);
            into += std::size_t(info.row_num) * decodedBytes;
        }
        code = spng_decode_row(ctx.get(), into, decodedBytes);
        if (code && code != SPNG_EOI) return damaged(error, code);
        if (!interlaced) {
            toBgr(into, sixteen, shape.alpha, shape.width, packed.data());
            if (!target.put(packed.data())) return failedAlready(error);
            ++rowsDone;
        }
    } while (code != SPNG_EOI);
    if (interlaced) {
        for (std::uint32_t y = 0; y < ihdr.height; ++y, ++rowsDone) {
            toBgr(decoded.data() + std::size_t(y) * decodedBytes, sixteen, shape.alpha, shape.width, packed.data());
            if (!target.put(packed.data())) return failedAlready(error);
        }
    }
    if (rowsDone != ihdr.height) return damaged(error, SPNG_EOI);
    if (!target.finish()) return failedAlready(error);
    return true;
}

bool encodePng(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
               const EncodeSettings& settings, std::FILE* out, std::string* reason) {
    const auto failed = [&](int code) {
        *reason = spng_strerror(code);
        return false;
    };
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return failed(SPNG_EMEM);
    int code = spng_set_png_file(ctx.get(), out);
    if (!code) code = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel);
    if (!code) code = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kFilters);
    if (!code) code = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, kStrategy);
    const bool alpha = shape.alpha && settings.keepAlpha;
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(shape.width);
    ihdr.height = static_cast<std::uint32_t>(shape.rows);
    ihdr.bit_depth = 8;
    ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    if (!code) code = spng_set_ihdr(ctx.get(), &ihdr);
    if (!code && shape.xPelsPerMeter > 0 && shape.yPelsPerMeter > 0) {
        spng_phys phys{};
        phys.ppu_x = static_cast<std::uint32_t>(shape.xPelsPerMeter);
        phys.ppu_y = static_cast<std::uint32_t>(shape.yPelsPerMeter);
        phys.unit_specifier = 1;
        code = spng_set_phys(ctx.get(), &phys);
    }
    if (!code) code = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (code) return failed(code);
    // PNG rows run top-down and channels red, green, blue (alpha).
    const std::size_t in = std::size_t(shape.bytesPerPixel()), channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> row(shape.rowBytes()), rgb(std::size_t(shape.width) * channels);
    for (std::int32_t y = 0; y < shape.rows; ++y) {
        if (!next(row.data())) return readFailed(reason);
        const std::uint8_t* from = row.data();
        std::uint8_t* to = rgb.data();
        for (std::size_t x = 0; x < std::size_t(shape.width); ++x, from += in, to += channels) {
            to[0] = from[2], to[1] = from[1], to[2] = from[0];
            if (alpha) to[3] = from[3];
        }
        code = spng_encode_row(ctx.get(), rgb.data(), rgb.size());
        if (code && !(code == SPNG_EOI && y == shape.rows - 1)) return failed(code);
    }
    return true;
}

}  // namespace cli
