// A PNG of one large picture (a join's output) compressed on several
// threads. The rows are cut into strips of about a mebibyte, each filtered
// (every row by the Sub predictor, which looks only within its row) and
// deflated on its own, primed with the last 32 KiB of the strip before it so
// that it loses little against one stream, and ended with a sync flush:
// the strips laid one after another are one standard zlib stream, written as
// one IDAT chunk a strip. The strips do not depend on the number of
// threads, so neither do the bytes written.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "codec_parts.h"
#include "strip_pool.h"

namespace cli {
namespace {

constexpr std::size_t kStripBytes = std::size_t(1) << 20;
constexpr std::size_t kWindow = 32768;  // deflate's dictionary

struct Strip {
    std::vector<std::uint8_t> rows;       // as read: blue, green, red (alpha or unused)
    std::vector<std::uint8_t> primerRows;  // the last rows of the strip before it
    bool last = false;
    std::vector<std::uint8_t> packed;  // its deflate output
    std::size_t size = 0;              // of its filtered rows
    uLong adler = 1;
    bool failed = false;
};

// How the rows are laid: pixels in and out, and whether alpha is kept.
struct Layout {
    std::size_t width = 0, in = 3, channels = 3;
    bool alpha = false;
    std::size_t rawBytes() const { return width * in; }
    std::size_t filteredBytes() const { return 1 + width * channels; }
};

// Rows as read, as PNG holds them: red, green, blue (alpha), each byte less
// the same channel of the pixel to its left (the Sub filter), after a
// filter byte.
std::vector<std::uint8_t> filtered(const std::vector<std::uint8_t>& rows, const Layout& l) {
    const std::size_t count = rows.size() / l.rawBytes();
    std::vector<std::uint8_t> out(count * l.filteredBytes());
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* from = rows.data() + k * l.rawBytes();
        std::uint8_t* to = out.data() + k * l.filteredBytes();
        *to++ = 1;  // Sub
        std::uint8_t left[4] = {0, 0, 0, 0};
        for (std::size_t x = 0; x < l.width; ++x, from += l.in, to += l.channels) {
            const std::uint8_t px[4] = {from[2], from[1], from[0], l.alpha ? from[3] : std::uint8_t(0)};
            for (std::size_t c = 0; c < l.channels; ++c) {
                to[c] = std::uint8_t(px[c] - left[c]);
                left[c] = px[c];
            }
        }
    }
    return out;
}

void deflateStrip(Strip* strip, int level, const Layout& layout) {
    const std::vector<std::uint8_t> data = filtered(strip->rows, layout);
    std::vector<std::uint8_t>().swap(strip->rows);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        strip->failed = true;
        return;
    }
    if (!strip->primerRows.empty()) {
        const std::vector<std::uint8_t> primer = filtered(strip->primerRows, layout);
        const std::size_t keep = std::min(kWindow, primer.size());
        deflateSetDictionary(&z, primer.data() + (primer.size() - keep), static_cast<uInt>(keep));
    }
    strip->packed.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = const_cast<std::uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = strip->packed.data();
    z.avail_out = static_cast<uInt>(strip->packed.size());
    const int code = deflate(&z, strip->last ? Z_FINISH : Z_SYNC_FLUSH);
    strip->failed = strip->last ? code != Z_STREAM_END : code != Z_OK || z.avail_in != 0;
    strip->packed.resize(z.total_out);
    strip->packed.shrink_to_fit();
    deflateEnd(&z);
    strip->size = data.size();
    strip->adler = adler32(1, data.data(), static_cast<uInt>(data.size()));
}

void put32(std::uint8_t* to, std::uint32_t v) {
    to[0] = std::uint8_t(v >> 24), to[1] = std::uint8_t(v >> 16), to[2] = std::uint8_t(v >> 8), to[3] = std::uint8_t(v);
}

bool writeChunk(std::FILE* out, const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    put32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    // crc32 takes at most 4 GiB a call; a strip is far below that.
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    std::uint8_t tail[4];
    put32(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head, 1, 8, out) == 8 && (size == 0 || std::fwrite(data, 1, size, out) == size) &&
           std::fwrite(tail, 1, 4, out) == 4;
}

}  // namespace

bool encodePngStrips(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                     const EncodeSettings& settings, int level, std::FILE* out, std::string* reason) {
    const bool alpha = shape.alpha && settings.keepAlpha;
    const std::size_t in = std::size_t(shape.bytesPerPixel()), channels = alpha ? 4 : 3;
    const std::size_t perStrip = std::max<std::size_t>(1, kStripBytes / (std::size_t(shape.width) * channels + 1));

    static const std::uint8_t kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    std::uint8_t ihdr[13];
    put32(ihdr, static_cast<std::uint32_t>(shape.width));
    put32(ihdr + 4, static_cast<std::uint32_t>(shape.rows));
    ihdr[8] = 8;                  // bits a channel
    ihdr[9] = alpha ? 6 : 2;      // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    bool ok = std::fwrite(kSignature, 1, 8, out) == 8 && writeChunk(out, "IHDR", ihdr, sizeof ihdr);
    if (ok && shape.xPelsPerMeter > 0 && shape.yPelsPerMeter > 0) {
        std::uint8_t phys[9];
        put32(phys, static_cast<std::uint32_t>(shape.xPelsPerMeter));
        put32(phys + 4, static_cast<std::uint32_t>(shape.yPelsPerMeter));
        phys[8] = 1;  // per metre
        ok = writeChunk(out, "pHYs", phys, sizeof phys);
    }
    // The zlib header: deflate with a 32 KiB window, a fast level, no
    // dictionary of its own; its check bits make it a multiple of 31.
    const std::uint8_t zlibHead[2] = {0x78, 0x5E};
    if (ok) ok = writeChunk(out, "IDAT", zlibHead, 2);
    if (!ok) {
        *reason = "cannot write the picture";
        return false;
    }

    Layout layout;
    layout.width = std::size_t(shape.width);
    layout.in = in;
    layout.channels = channels;
    layout.alpha = alpha;
    std::deque<std::unique_ptr<Strip>> pending;  // outlives the pool, whose threads use them
    StripPool pool(std::max(1, settings.threads));
    uLong adler = 1;
    // Writes the oldest strip once it is compressed.
    const auto writeOldest = [&]() {
        pool.takeOldest();
        Strip* strip = pending.front().get();
        if (strip->failed) {
            *reason = "cannot compress the rows";
            return false;
        }
        adler = adler32_combine(adler, strip->adler, static_cast<z_off_t>(strip->size));
        if (!writeChunk(out, "IDAT", strip->packed.data(), strip->packed.size())) {
            *reason = "cannot write the picture";
            return false;
        }
        pending.pop_front();
        return true;
    };

    // Each strip also carries the rows of the one before it that fill
    // deflate's window, which its thread filters again to prime its
    // dictionary: no strip waits for another.
    const std::size_t primerCount = std::min(perStrip, (kWindow + layout.filteredBytes() - 1) / layout.filteredBytes());
    std::vector<std::uint8_t> lastRows;
    for (std::int32_t y = 0; y < shape.rows;) {
        std::unique_ptr<Strip> strip(new Strip());
        const std::size_t count = std::min<std::size_t>(perStrip, std::size_t(shape.rows - y));
        strip->rows.resize(count * layout.rawBytes());
        for (std::size_t k = 0; k < count; ++k, ++y)
            if (!next(strip->rows.data() + k * layout.rawBytes())) return readFailed(reason);
        strip->last = y == shape.rows;
        strip->primerRows.swap(lastRows);
        const std::size_t keep = std::min(count, primerCount) * layout.rawBytes();
        lastRows.assign(strip->rows.end() - std::ptrdiff_t(keep), strip->rows.end());
        Strip* s = strip.get();
        pool.add([s, level, layout] { deflateStrip(s, level, layout); });
        pending.push_back(std::move(strip));
        if (pending.size() >= pool.inFlight() && !writeOldest()) return false;
    }
    while (!pending.empty())
        if (!writeOldest()) return false;
    std::uint8_t check[4];
    put32(check, static_cast<std::uint32_t>(adler));
    if (!writeChunk(out, "IDAT", check, 4) || !writeChunk(out, "IEND", nullptr, 0)) {
        *reason = "cannot write the picture";
        return false;
    }
    return true;
}

}  // namespace cli
