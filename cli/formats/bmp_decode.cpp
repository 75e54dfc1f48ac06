#include "bmp_decode.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "exit_status.h"

namespace cli {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
constexpr std::uint32_t kCoreHeader = 12;

std::uint32_t le32(const FileBytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(const FileBytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

struct Colour {
    std::uint8_t blue = 0, green = 0, red = 0;
};

// One channel of a bit-field pixel: where its bits lie and how to widen or
// narrow them to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t top = 0;  // the largest value the field holds

    std::uint8_t of(std::uint32_t pixel) const {
        if (!mask) return 0;
        const std::uint32_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((std::uint64_t(value) * 255 + top / 2) / top);
    }
};

// A mask must be one run of set bits; an empty mask gives a channel of 0.
bool makeChannel(std::uint32_t mask, Channel* channel) {
    channel->mask = mask;
    if (!mask) return true;
    int shift = 0;
    while (!(mask >> shift & 1u)) ++shift;
    const std::uint32_t run = mask >> shift;
    if (run & (run + 1)) return false;  // a gap inside the mask
    channel->shift = shift;
    channel->top = run;
    return true;
}

struct Header {
    std::uint32_t size = 0;  // of the info header
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: top-down
    unsigned bitCount = 0;
    std::uint32_t compression = kRgb;
    std::int32_t xPels = 0, yPels = 0;
    std::uint32_t colours = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

const char* compressionName(std::uint32_t compression) {
    switch (compression) {
        case kRgb: return "none";
        case kRle8: return "8-bit RLE";
        case kRle4: return "4-bit RLE";
        case kBitFields: return "bit fields";
        case 4: return "embedded JPEG";
        case 5: return "embedded PNG";
        case kAlphaBitFields: return "bit fields with alpha";
        default: return "unknown";
    }
}

bool refuse(DecodeError* error, int status, const std::string& reason) {
    error->status = status;
    error->reason = reason;
    return false;
}

bool refuseFlavour(const Header& h, int status, DecodeError* error, const std::string& detail = "") {
    return refuse(error, status,
                  "is a BMP with " + std::to_string(h.bitCount) + " bits per pixel, compression " +
                      std::to_string(h.compression) + " (" + compressionName(h.compression) + ") and a " +
                      std::to_string(h.size) + "-byte header" + detail +
                      ", which bmpgrid cannot read; save it as a 24-bit BMP or a PNG and slice that");
}

bool readHeader(const FileBytes& file, Header* h, DecodeError* error) {
    const auto cutShort = [&] { return refuse(error, kExitBadHeaders, "is cut short: its BMP headers are incomplete"); };
    if (file.size() < 18) return cutShort();
    h->size = le32(file, 14);
    if (h->size < kCoreHeader || file.size() < 14 + std::size_t(h->size)) return cutShort();
    if (h->size == kCoreHeader) {
        h->width = le16(file, 18);
        h->height = le16(file, 20);
        h->bitCount = le16(file, 24);
        return true;
    }
    // Headers of 16 to 39 bytes (OS/2 2.x) hold the first fields of the
    // 40-byte one; those they leave out are 0.
    FileBytes info(file.begin() + 14, file.begin() + 14 + std::min<std::size_t>(h->size, 40));
    info.resize(40, 0);
    h->width = static_cast<std::int32_t>(le32(info, 4));
    h->height = static_cast<std::int32_t>(le32(info, 8));
    h->bitCount = le16(info, 14);
    h->compression = le32(info, 16);
    h->xPels = static_cast<std::int32_t>(le32(info, 24));
    h->yPels = static_cast<std::int32_t>(le32(info, 28));
    h->colours = le32(info, 32);
    if (h->compression == kBitFields || h->compression == kAlphaBitFields) {
        // A 40-byte header is followed by the masks; longer ones hold them.
        const std::size_t count = h->size >= 56 || h->compression == kAlphaBitFields ? 4 : 3;
        const std::size_t at = h->size >= 40 ? 54 : 14 + h->size;
        if (file.size() < at + 4 * count) return cutShort();
        for (std::size_t i = 0; i < count; ++i) h->masks[i] = le32(file, at + 4 * i);
    } else if (h->size >= 56) {
        h->masks[3] = le32(file, 66);  // an alpha mask may come with uncompressed pixels too
    }
    return true;
}

// Where the decoded rows go, one at a time in stored order, each packed
// (3 or 4 bytes a pixel): the picture is never held whole.
struct Rows {
    const RowTarget& target;
    PictureShape shape;
    std::vector<std::uint8_t> row;
    bool stopped = false;  // the target said no and printed its line

    bool put() {
        if (!target.put(row.data())) stopped = true;
        return !stopped;
    }
};

// The masks of a bit-field file, or those an uncompressed 16- or 32-bit one
// implies. False when a mask is not one run of bits.
bool bitFieldChannels(const Header& h, Channel channels[4]) {
    std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
    if (h.compression == kRgb) {
        if (h.bitCount == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (!makeChannel(masks[i], &channels[i])) return false;
    return !(h.bitCount == 16 && (masks[0] | masks[1] | masks[2] | masks[3]) > 0xFFFF);
}

void decodeBitFields(const FileBytes& file, const Header& h, std::size_t offset, const Channel channels[4],
                     Rows* rows) {
    const Channel &red = channels[0], &green = channels[1], &blue = channels[2], &alpha = channels[3];
    const std::size_t bytes = h.bitCount / 8;
    const std::size_t stride = (std::size_t(rows->shape.width) * bytes + 3) / 4 * 4;
    const int out = rows->shape.bytesPerPixel();
    for (std::int32_t y = 0; y < rows->shape.rows; ++y) {
        const std::size_t from = offset + std::size_t(y) * stride;
        for (std::int32_t x = 0; x < rows->shape.width; ++x) {
            const std::size_t at = from + std::size_t(x) * bytes;
            const std::uint32_t pixel = bytes == 2 ? le16(file, at) : le32(file, at);
            std::uint8_t* p = rows->row.data() + std::size_t(x) * std::size_t(out);
            p[0] = blue.of(pixel);
            p[1] = green.of(pixel);
            p[2] = red.of(pixel);
            if (rows->shape.alpha) p[3] = alpha.of(pixel);
        }
        if (!rows->put()) return;
    }
}

void put(std::vector<std::uint8_t>* row, std::int64_t x, const Colour& c) {
    std::uint8_t* p = row->data() + std::size_t(x) * 3;
    p[0] = c.blue, p[1] = c.green, p[2] = c.red;
}

Colour colourOf(const std::vector<Colour>& palette, unsigned index) {
    return index < palette.size() ? palette[index] : Colour{};  // an index past the table is black
}

void decodeIndexed(const FileBytes& file, const Header& h, std::size_t offset, const std::vector<Colour>& palette,
                   Rows* rows) {
    const std::size_t stride = (std::size_t(rows->shape.width) * h.bitCount + 31) / 32 * 4;
    const unsigned perByte = 8 / h.bitCount;
    const unsigned mask = (1u << h.bitCount) - 1;
    for (std::int32_t y = 0; y < rows->shape.rows; ++y) {
        const std::size_t from = offset + std::size_t(y) * stride;
        for (std::int32_t x = 0; x < rows->shape.width; ++x) {
            const std::uint8_t byte = file[from + std::size_t(x) / perByte];
            // The first pixel of a byte sits in its highest bits.
            const unsigned shift = 8 - h.bitCount * (unsigned(x) % perByte + 1);
            put(&rows->row, x, colourOf(palette, byte >> shift & mask));
        }
        if (!rows->put()) return;
    }
}

// Run-length encoded rows, bottom line first. The runs only ever move on,
// to the right or to a later line, so each line is complete once they leave
// it and goes on at once: a file of a few bytes may claim gigabytes of
// lines that an end-of-line or a jump skips. Pixels the runs skip keep the
// colour of palette entry 0.
bool decodeRle(const FileBytes& file, const Header& h, std::size_t offset, const std::vector<Colour>& palette,
               Rows* rows, DecodeError* error) {
    const auto damaged = [&] { return refuse(error, kExitFailed, "holds damaged run-length data"); };
    const std::int32_t width = rows->shape.width, height = rows->shape.rows;
    const Colour background = colourOf(palette, 0);
    const auto clear = [&] {
        for (std::int32_t x = 0; x < width; ++x) put(&rows->row, x, background);
    };
    clear();
    const bool four = h.compression == kRle4;
    std::size_t at = offset;
    std::int64_t x = 0, y = 0;
    // Hands out the lines before `line` (at most up to the last one).
    const auto leaveFor = [&](std::int64_t line) {
        for (; y < line && y < height; ++y) {
            if (!rows->put()) return false;
            clear();
        }
        y = line;
        return true;
    };
    const auto paint = [&](unsigned index) {
        if (x < width) put(&rows->row, x, colourOf(palette, index));
        ++x;
    };
    while (y < height) {
        if (at + 2 > file.size()) return damaged();
        const unsigned count = file[at], value = file[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) paint(four ? (i % 2 ? value & 15 : value >> 4) : value);
        } else if (value == 0) {
            if (!leaveFor(y + 1)) return false;
            x = 0;
        } else if (value == 1) {
            return leaveFor(height);  // the end: every line left keeps the background
        } else if (value == 2) {
            if (at + 2 > file.size()) return damaged();
            x += file[at];
            if (!leaveFor(y + file[at + 1])) return false;
            at += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (at + bytes > file.size()) return damaged();
            for (unsigned i = 0; i < value; ++i)
                paint(four ? (i % 2 ? file[at + i / 2] & 15 : file[at + i / 2] >> 4) : file[at + i]);
            at += (bytes + 1) / 2 * 2;  // absolute runs end on a 16-bit boundary
        }
    }
    return true;  // past the last line: nothing more to draw
}

// The checks a BMP's headers allow: a flavour the tool reads, with pixels,
// and no more of them than `maxPixels`.
bool checkHeader(const FileBytes& file, std::uint64_t maxPixels, Header* h, DecodeError* error) {
    if (!readHeader(file, h, error)) return false;
    const unsigned bits = h->bitCount;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    if (!indexed && bits != 16 && bits != 24 && bits != 32) return refuseFlavour(*h, kExitBitDepth, error);
    const bool fits = (h->compression == kRgb) || (h->compression == kRle8 && bits == 8) ||
                      (h->compression == kRle4 && bits == 4) ||
                      ((h->compression == kBitFields || h->compression == kAlphaBitFields) && (bits == 16 || bits == 32));
    if (!fits) return refuseFlavour(*h, kExitCompression, error);
    const std::int64_t height = h->height < 0 ? -h->height : h->height;
    if (h->width <= 0 || height == 0)
        return refuse(error, kExitFailed, "has no pixels: it is " + std::to_string(h->width) + "x" +
                                              std::to_string(height));
    return pixelsAllowed(std::uint64_t(h->width), std::uint64_t(height), maxPixels, error);
}

}  // namespace

bool isBmp(const FileBytes& file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }

bool slicerTakes(const FileBytes& file) {
    if (!isBmp(file) || file.size() < 54) return false;
    const unsigned bitCount = le16(file, 28);
    return le32(file, 14) >= 40 && le32(file, 30) == kRgb && (bitCount == 24 || bitCount == 32);
}

std::size_t bmpHeadersSize(const FileBytes& head) {
    if (head.size() < 18) return 18;
    // Masks may follow a 40-byte header; no header is longer than 64 KiB.
    return 14 + std::size_t(std::min<std::uint32_t>(le32(head, 14), 1u << 16)) + 16;
}

bool bmpFileSizeClaimed(const FileBytes& head, std::uint64_t maxPixels, std::uint64_t* bytes, DecodeError* error) {
    std::uint64_t width = 0, height = 0, bits = 0;
    bool rle = false;
    if (slicerTakes(head)) {
        // Its pixels come with it and are not limited; the slicer checks
        // the rest.
        width = static_cast<std::uint32_t>(std::abs(std::int64_t(static_cast<std::int32_t>(le32(head, 18)))));
        height = static_cast<std::uint32_t>(std::abs(std::int64_t(static_cast<std::int32_t>(le32(head, 22)))));
        bits = le16(head, 28);
    } else {
        Header h;
        if (!checkHeader(head, maxPixels, &h, error)) return false;
        width = std::uint64_t(h.width);
        height = std::uint64_t(h.height < 0 ? -h.height : h.height);
        bits = h.bitCount;
        rle = h.compression == kRle8 || h.compression == kRle4;
    }
    const std::uint64_t offset = le32(head, 10);  // the headers hold it: 18 bytes at least
    // Sizes of 31 bits: a line fits 64 bits, all of them may not (a plain
    // BMP's claim is not limited), and then the claim is all of 64 bits.
    const std::uint64_t line = rle ? 2 * width + 4 : (width * bits + 31) / 32 * 4;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t rows = height != 0 && line > (most - offset - 2) / height ? most - offset - 2 : line * height;
    *bytes = std::max<std::uint64_t>(head.size(), offset + rows + (rle ? 2 : 0));
    return true;
}

bool decodeBmp(const FileBytes& file, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error) {
    Header h;
    if (!checkHeader(file, maxPixels, &h, error)) return false;
    const unsigned bits = h.bitCount;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    const std::int64_t height = h.height < 0 ? -h.height : h.height;
    Rows rows{target, PictureShape(), {}};
    PictureShape& shape = rows.shape;
    shape.width = static_cast<std::int32_t>(h.width);
    shape.rows = static_cast<std::int32_t>(height);
    shape.topDown = h.height < 0;
    shape.xPelsPerMeter = h.xPels;
    shape.yPelsPerMeter = h.yPels;

    const std::size_t offset = le32(file, 10);
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    if (!rle) {
        const std::size_t stride = (std::size_t(shape.width) * bits + 31) / 32 * 4;
        if (offset > file.size() || (file.size() - offset) / stride < std::size_t(height))
            return refuse(error, kExitFailed, "is cut short: its pixel rows end early");
    } else if (shape.topDown) {
        return refuse(error, kExitFailed, "holds run-length data in top-down rows, which BMP does not allow");
    }

    std::vector<Colour> palette;
    if (indexed) {
        const std::size_t entrySize = h.size == kCoreHeader ? 3 : 4;
        std::size_t count = h.colours && h.colours < (1u << bits) ? h.colours : (1u << bits);
        const std::size_t start = 14 + h.size;
        // A table cut short by the pixel data keeps the entries it has.
        const std::size_t end = offset > start && offset <= file.size() ? offset : file.size();
        if (start + count * entrySize > end) count = end > start ? (end - start) / entrySize : 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = start + i * entrySize;
            palette.push_back(Colour{file[at], file[at + 1], file[at + 2]});
        }
    }
    Channel channels[4];
    if (bits == 16 || bits == 32) {
        if (!bitFieldChannels(h, channels))
            return refuseFlavour(h, kExitCompression, error, " whose bit-field masks are not runs of bits");
        shape.alpha = channels[3].mask != 0;
    }
    const auto stopped = [&] {
        error->status = kExitFailed;
        error->reason.clear();  // the target has printed its line
        return false;
    };
    rows.row.assign(shape.rowBytes(), 0);
    if (!target.start(shape, 1)) return stopped();
    if (bits == 16 || bits == 32) {
        decodeBitFields(file, h, offset, channels, &rows);
    } else if (bits == 24) {
        const std::size_t stride = (std::size_t(shape.width) * 3 + 3) / 4 * 4;
        for (std::int32_t y = 0; y < shape.rows && !rows.stopped; ++y) {
            std::copy_n(file.begin() + std::ptrdiff_t(offset + std::size_t(y) * stride), shape.rowBytes(),
                        rows.row.begin());
            rows.put();
        }
    } else if (rle) {
        if (!decodeRle(file, h, offset, palette, &rows, error) && !rows.stopped) return false;
    } else {
        decodeIndexed(file, h, offset, palette, &rows);
    }
    if (rows.stopped || !target.finish()) return stopped();
    return true;
}

bool decodeBmp(const FileBytes& file, std::uint64_t maxPixels, Picture* picture, DecodeError* error) {
    std::int32_t y = 0;
    bool allocated = true;
    RowTarget whole;
    whole.start = [&](const PictureShape& shape, int) {
        static_cast<PictureShape&>(*picture) = shape;
        allocated = picture->allocate();
        return allocated;
    };
    whole.put = [&](const std::uint8_t* row) {
        std::copy_n(row, picture->rowBytes(), picture->row(y++));
        return true;
    };
    whole.finish = [] { return true; };
    if (decodeBmp(file, maxPixels, whole, error)) return true;
    if (!allocated)
        return refuse(error, kExitFailed, "is too large to hold in memory: " + std::to_string(picture->width) + "x" +
                                              std::to_string(picture->rows) + " pixels");
    return false;
}

}  // namespace cli
