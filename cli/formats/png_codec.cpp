// PNG through libspng, a row at a time both ways.
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "codec_parts.h"
#include "codecs.h"
#include "exit_status.h"
#include "open_input.h"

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

// `width` decoded pixels (RGBA, 8 or 16 bits a channel in host order), each
// `step`-th one from `from`, as packed blue, green, red (alpha).
void toBgr(const std::uint8_t* from, bool sixteen, bool alpha, std::size_t width, std::uint8_t* to,
           std::size_t step = 1) {
    const std::size_t out = alpha ? 4 : 3;
    if (sixteen) {
        const auto* p = reinterpret_cast<const std::uint16_t*>(from);
        for (std::size_t x = 0; x < width; ++x, p += 4 * step, to += out) {
            to[0] = eight(p[2]), to[1] = eight(p[1]), to[2] = eight(p[0]);
            if (alpha) to[3] = eight(p[3]);
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, from += 4 * step, to += out) {
        to[0] = from[2], to[1] = from[1], to[2] = from[0];
        if (alpha) to[3] = from[3];
    }
}

// The most bytes deflate makes of one: a match of 258 bytes coded in two
// bits.
constexpr std::uint64_t kDeflateRatio = 1032;

// Adam7: where each pass starts and how far apart its pixels lie.
constexpr std::uint32_t kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr std::uint32_t kPassY[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

std::uint32_t passSize(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// The bytes of filtered rows a PNG's header claims: what its compressed data
// must inflate to.
std::uint64_t filteredBytes(const spng_ihdr& ihdr) {
    const std::uint64_t channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR           ? 3
                                   : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA   ? 4
                                   : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA   ? 2
                                                                                          : 1;
    const std::uint64_t bits = channels * ihdr.bit_depth;
    const auto rows = [&](std::uint64_t width, std::uint64_t height) {
        return width == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
    };
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) return rows(ihdr.width, ihdr.height);
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows(passSize(ihdr.width, kPassX[p], kPassDx[p]), passSize(ihdr.height, kPassY[p], kPassDy[p]));
    return total;
}

std::int64_t tell(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

// The bytes of compressed image data (IDAT chunks) of the PNG that starts
// at `start` in `in`, walked chunk by chunk and then left where it was.
// False when `in` cannot seek (a pipe): nothing is read then.
bool compressedBytes(std::FILE* in, std::int64_t start, std::uint64_t* total) {
    const std::int64_t was = tell(in);
    if (start < 0 || was < 0) return false;
    *total = 0;
    std::uint64_t at = std::uint64_t(start) + 8;
    unsigned char chunk[8];
    while (bmpgrid::seekInput(in, at) && std::fread(chunk, 1, 8, in) == 8) {
        const std::uint64_t length = std::uint64_t(chunk[0]) << 24 | chunk[1] << 16 | chunk[2] << 8 | chunk[3];
        if (std::equal(chunk + 4, chunk + 8, "IDAT")) *total += length;
        if (std::equal(chunk + 4, chunk + 8, "IEND")) break;
        at += 12 + length;
    }
    std::clearerr(in);
    return bmpgrid::seekInput(in, std::uint64_t(was));
}

// An interlaced PNG's passes, each kept as its rows arrive, packed, in
// blocks of about a mebibyte: memory grows with the data the file holds,
// not with what its header claims.
struct PassRows {
    std::size_t rowBytes = 0;
    std::size_t perBlock = 1;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::size_t count = 0;

    // The next row, or null when memory runs out.
    std::uint8_t* add() {
        if (count % perBlock == 0) {
            std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[perBlock * rowBytes]);
            if (!block) return nullptr;
            try {
                blocks.push_back(std::move(block));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return at(count++);
    }
    std::uint8_t* at(std::size_t row) { return blocks[row / perBlock].get() + row % perBlock * rowBytes; }
};

// Hands `target` the rows of the whole picture, top-down, each put
// together from the passes that hold its pixels.
bool putInterlaced(PassRows passes[7], const spng_ihdr& ihdr, std::size_t pixel, std::vector<std::uint8_t>* packed,
                   const RowTarget& target) {
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        for (int p = 0; p < 7; ++p) {
            if (y < kPassY[p] || (y - kPassY[p]) % kPassDy[p] != 0) continue;
            if (passSize(ihdr.width, kPassX[p], kPassDx[p]) == 0) continue;
            const std::uint8_t* from = passes[p].at((y - kPassY[p]) / kPassDy[p]);
            for (std::uint32_t k = 0, x = kPassX[p]; x < ihdr.width; ++k, x += kPassDx[p])
                std::copy_n(from + std::size_t(k) * pixel, pixel, packed->data() + std::size_t(x) * pixel);
        }
        if (!target.put(packed->data())) return false;
    }
    return true;
}

bool wholeInMemory(DecodeError* error, const PictureShape& shape) {
    error->status = kExitFailed;
    error->reason = "is an interlaced PNG, which is decoded whole in memory before its first row is written: its " +
                    std::to_string(shape.width) + "x" + std::to_string(shape.rows) + " pixels need " +
                    std::to_string(std::uint64_t(shape.rowBytes()) * std::uint64_t(shape.rows)) +
                    " bytes, more memory than the system gives (a copy saved without interlacing is decoded a row "
                    "at a time)";
    return false;
}

// Chosen by measurement (see the README): zlib level 2 with every row
// filtered by the Sub predictor and zlib's default strategy. Against level 4
// with Paeth's predictor, the earlier choice, it writes a photograph-like
// picture in 0.61 x the time for 0.97 x the bytes, and a drawing in 0.42 x
// the time for 1.20 x the bytes: a tool that cuts pictures is waited on,
// and its pieces are rarely kept for their size.
constexpr int kCompressionLevel = 2;
constexpr int kFilters = SPNG_FILTER_CHOICE_SUB;
constexpr int kStrategy = 0;  // Z_DEFAULT_STRATEGY

}  // namespace

bool haveCodecs() { return true; }

std::string noCodecsReason() { return std::string(); }

bool decodePng(std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error) {
    const std::int64_t start = tell(in);
    Context ctx(spng_ctx_new(0));
    if (!ctx) return damaged(error, SPNG_EMEM);
    // The pixel limit below is the tool's; libspng's own chunk limits stay.
    int code = spng_set_png_file(ctx.get(), in);
    spng_ihdr ihdr{};
    if (!code) code = spng_get_ihdr(ctx.get(), &ihdr);
    if (code) return damaged(error, code);
    if (!pixelsAllowed(ihdr.width, ihdr.height, maxPixels, error)) return false;
    // A header of a few bytes may claim gigabytes of rows: compressed data
    // that cannot inflate to them is refused before anything is made for
    // them. A stream that cannot seek is left to fail at its first
    // missing row.
    std::uint64_t compressed = 0;
    const std::uint64_t needed = filteredBytes(ihdr);
    if (compressedBytes(in, start, &compressed) && compressed * kDeflateRatio < needed) {
        error->status = kExitFailed;
        error->reason = "is not a readable PNG: its " + std::to_string(compressed) +
                        " bytes of compressed pixels cannot hold the " + std::to_string(needed) +
                        " bytes of rows its header claims (deflate packs at most " + std::to_string(kDeflateRatio) +
                        " bytes into one)";
        return false;
    }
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

    std::vector<std::uint8_t> decoded(decodedBytes), packed(shape.rowBytes());
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    // An interlaced PNG's passes each touch rows all over the picture, so it
    // is decoded whole before its first row can go on; each pass is kept
    // as its rows come.
    PassRows passes[7];
    const std::size_t pixel = std::size_t(shape.bytesPerPixel());
    for (int p = 0; p < 7; ++p) {
        passes[p].rowBytes = std::max<std::size_t>(1, passSize(ihdr.width, kPassX[p], kPassDx[p]) * pixel);
        passes[p].perBlock = std::max<std::size_t>(1, (std::size_t(1) << 20) / passes[p].rowBytes);
    }
    std::uint64_t rowsDone = 0;
    do {
        spng_row_info info{};
        if (interlaced) {
            code = spng_get_row_info(ctx.get(), &info);
            // After a row of a pass that ends the picture, when the passes
            // after it are empty (a picture one row high has no pass 7).
            if (code == SPNG_EOI) break;
            if (code) return damaged(error, code);
        }
        code = spng_decode_row(ctx.get(), decoded.data(), decodedBytes);
        if (code && code != SPNG_EOI) return damaged(error, code);
        if (!interlaced) {
            toBgr(decoded.data(), sixteen, shape.alpha, std::size_t(shape.width), packed.data());
            if (!target.put(packed.data())) return failedAlready(error);
        } else {
            // The pass's pixels lie where they belong in the whole row.
            const int p = info.pass;
            std::uint8_t* kept = passes[p].add();
            if (!kept) return wholeInMemory(error, shape);
            toBgr(decoded.data() + std::size_t(kPassX[p]) * (sixteen ? 8 : 4), sixteen, shape.alpha,
                  passSize(ihdr.width, kPassX[p], kPassDx[p]), kept, kPassDx[p]);
        }
        ++rowsDone;
    } while (code != SPNG_EOI);
    if (interlaced) {
        std::uint64_t expected = 0;
        for (int p = 0; p < 7; ++p)
            if (passSize(ihdr.width, kPassX[p], kPassDx[p]) > 0)
                expected += passSize(ihdr.height, kPassY[p], kPassDy[p]);
        if (rowsDone != expected) return damaged(error, SPNG_EOI);
        if (!putInterlaced(passes, ihdr, pixel, &packed, target)) return failedAlready(error);
        rowsDone = ihdr.height;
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
    if (settings.strips) return encodePngStrips(shape, next, settings, kCompressionLevel, out, reason);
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
