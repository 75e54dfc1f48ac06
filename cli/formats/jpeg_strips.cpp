// A JPEG of one large picture (a join's output) encoded on several threads.
// libjpeg encodes on one; but with a restart marker after every row of
// blocks, each row of blocks is coded on its own (the predictions start
// again at every marker), so a strip of rows of blocks can be encoded as a
// JPEG of its own, and the strips' coded data laid one after another, with
// the markers numbered on, is the picture's. The headers are the first
// strip's, given the picture's height. The pixels a decoder gets are those
// of one libjpeg encoding the whole picture at the same settings: the
// markers change how the coefficients are written, not what they are. The
// strips do not depend on the number of threads, so neither do the bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "codec_parts.h"
#include "strip_pool.h"

namespace cli {
namespace {

// About this much of the picture a strip, and at least one row of blocks.
constexpr std::size_t kStripBytes = std::size_t(1) << 21;

struct Strip {
    std::vector<std::uint8_t> rows;
    std::int32_t count = 0;             // rows of pixels
    std::vector<std::uint8_t> encoded;  // a JPEG of its own
    std::string failure;                // why it could not be encoded
};

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfFrame = 0xC0, kStartOfScan = 0xDA, kEndOfImage = 0xD9, kRestart0 = 0xD0;

// Where the coded data of a JPEG begins (after its scan header) and ends
// (before its end marker), and where its frame header is; false for a
// layout libjpeg does not write.
struct Parts {
    std::size_t frame = 0, data = 0, end = 0;
};

bool partsOf(const std::vector<std::uint8_t>& jpeg, Parts* parts) {
    std::size_t at = 2;  // after the start marker
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        const std::uint8_t type = jpeg[at + 1];
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (type == kStartOfFrame) parts->frame = at;
        at += 2 + length;
        if (type == kStartOfScan) {
            if (parts->frame == 0 || jpeg.size() < at + 2 || jpeg[jpeg.size() - 2] != kMarker ||
                jpeg.back() != kEndOfImage)
                return false;
            parts->data = at;
            parts->end = jpeg.size() - 2;
            return true;
        }
    }
    return false;
}

// Numbers the restart markers in a strip's coded data on from `first`, the
// count of rows of blocks before the strip: libjpeg numbered them from 0.
// In coded data a byte 0xFF is followed by 0 or by a marker, never by data.
void renumber(std::uint8_t* data, std::size_t size, std::int64_t first) {
    std::int64_t marker = first;
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == kMarker && (data[i + 1] & 0xF8) == kRestart0) {
            data[i + 1] = std::uint8_t(kRestart0 + (marker++ & 7));
            ++i;
        }
}

}  // namespace

bool encodeJpegStrips(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                      const EncodeSettings& settings, std::FILE* out, std::string* reason) {
    const std::size_t rowBytes = shape.rowBytes();
    const std::int32_t blockRows = jpegBlockRows();
    const std::size_t blocksPerStrip = std::max<std::size_t>(1, kStripBytes / (rowBytes * std::size_t(blockRows)));
    const std::int32_t perStrip = static_cast<std::int32_t>(blocksPerStrip) * blockRows;
    // A height JPEG cannot hold is refused by libjpeg in its own words.
    if (shape.rows > JPEG_MAX_DIMENSION) return encodeJpeg(shape, next, settings, out, reason);
    std::deque<std::unique_ptr<Strip>> pending;  // outlives the pool, whose threads use them
    StripPool pool(std::max(1, settings.threads));
    std::int64_t blocksWritten = 0;
    bool headersDone = false;
    // Writes the oldest strip once it is encoded.
    const auto writeOldest = [&]() {
        pool.takeOldest();
        const std::unique_ptr<Strip> strip = std::move(pending.front());
        pending.pop_front();
        Parts parts;
        if (!strip->failure.empty() || !partsOf(strip->encoded, &parts)) {
            *reason = strip->failure.empty() ? "cannot encode the rows" : strip->failure;
            return false;
        }
        std::vector<std::uint8_t>& jpeg = strip->encoded;
        std::size_t from = parts.data;
        if (!headersDone) {
            // The frame header's height: two bytes after its marker,
            // length and sample precision.
            jpeg[parts.frame + 5] = std::uint8_t(shape.rows >> 8);
            jpeg[parts.frame + 6] = std::uint8_t(shape.rows);
            from = 0;
            headersDone = true;
        } else {
            const std::uint8_t between[2] = {kMarker, std::uint8_t(kRestart0 + ((blocksWritten - 1) & 7))};
            if (std::fwrite(between, 1, 2, out) != 2) {
                *reason = "cannot write the picture";
                return false;
            }
        }
        renumber(jpeg.data() + parts.data, parts.end - parts.data, blocksWritten);
        blocksWritten += (strip->count + blockRows - 1) / blockRows;
        if (std::fwrite(jpeg.data() + from, 1, parts.end - from, out) != parts.end - from) {
            *reason = "cannot write the picture";
            return false;
        }
        return true;
    };

    for (std::int32_t y = 0; y < shape.rows;) {
        std::unique_ptr<Strip> strip(new Strip());
        strip->count = std::min(perStrip, shape.rows - y);
        strip->rows.resize(std::size_t(strip->count) * rowBytes);
        for (std::int32_t k = 0; k < strip->count; ++k, ++y)
            if (!next(strip->rows.data() + std::size_t(k) * rowBytes)) return readFailed(reason);
        Strip* s = strip.get();
        pool.add([s, shape, settings] {
            PictureShape part = shape;
            part.rows = s->count;
            if (!encodeJpegStrip(part, s->rows.data(), settings, &s->encoded, &s->failure) && s->failure.empty())
                s->failure = "cannot encode the rows";
            std::vector<std::uint8_t>().swap(s->rows);
        });
        pending.push_back(std::move(strip));
        if (pending.size() >= pool.inFlight() && !writeOldest()) return false;
    }
    while (!pending.empty())
        if (!writeOldest()) return false;
    const std::uint8_t end[2] = {kMarker, kEndOfImage};
    if (std::fwrite(end, 1, 2, out) != 2) {
        *reason = "cannot write the picture";
        return false;
    }
    return true;
}

}  // namespace cli
