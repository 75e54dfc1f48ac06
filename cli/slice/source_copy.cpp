#include "source_copy.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "os.h"
#include "room.h"

namespace cli {
namespace {

// How much of the stored picture a quarter turn holds at once: a band of
// its columns, read from every row.
constexpr std::size_t kBandBytes = 16u << 20;

void reverse(const std::uint8_t* from, std::int32_t width, int bytes, std::uint8_t* to) {
    for (std::int32_t x = 0; x < width; ++x)
        std::memcpy(to + std::size_t(width - 1 - x) * std::size_t(bytes), from + std::size_t(x) * std::size_t(bytes),
                    std::size_t(bytes));
}

// Orientations 5 to 8 swap rows and columns. The stored rows went to
// copy->unturned; here every band of its columns is read from all of its
// rows and written out as rows of the copy. Stored column c becomes the
// copy's stored row c: top-down for 5 and 6, bottom-up for 7 and 8, whose
// first column ends at the bottom; 6 and 7 also take the rows from the
// bottom up.
bool turnByAQuarter(SourceCopy* c) {
    const PictureShape& in = c->decoded;
    const int bytes = in.bytesPerPixel();
    bmpgrid::FileHandle file(os::openFile(c->unturned.path, "rb"));
    if (!file) {
        reportFile("read", c->unturned.path, errno);
        return false;
    }
    PictureShape out = in;
    out.width = in.rows, out.rows = in.width;
    out.xPelsPerMeter = in.yPelsPerMeter, out.yPelsPerMeter = in.xPelsPerMeter;
    out.topDown = c->orientation == 5 || c->orientation == 6;
    const bool fromBottom = c->orientation == 6 || c->orientation == 7;
    c->written = out;
    BmpRowWriter writer;
    if (!writer.open(c->stem, out, c->copy)) return false;

    const std::size_t stride = (in.rowBytes() + 3) / 4 * 4;
    const std::size_t perColumn = std::size_t(in.rows) * std::size_t(bytes);
    const std::int32_t band = static_cast<std::int32_t>(std::max<std::size_t>(1, kBandBytes / perColumn));
    std::vector<std::uint8_t> block(std::size_t(std::min(band, in.width)) * perColumn), row(out.rowBytes());
    RowProgress progress("turning " + c->progressName, out.rows);
    for (std::int32_t first = 0; first < in.width; first += band) {
        const std::int32_t count = std::min(band, in.width - first);
        const std::size_t span = std::size_t(count) * std::size_t(bytes);
        for (std::int32_t y = 0; y < in.rows; ++y) {
            const std::uint64_t at = 54 + std::uint64_t(y) * stride + std::uint64_t(first) * std::uint64_t(bytes);
            if (at > std::uint64_t(LONG_MAX) || std::fseek(file.get(), static_cast<long>(at), SEEK_SET) != 0 ||
                std::fread(block.data() + std::size_t(y) * span, 1, span, file.get()) != span) {
                reportFile("read", c->unturned.path, std::ferror(file.get()) ? errno : EIO);
                return false;
            }
        }
        for (std::int32_t column = 0; column < count; ++column) {
            for (std::int32_t x = 0; x < out.width; ++x) {
                const std::int32_t y = fromBottom ? in.rows - 1 - x : x;
                std::memcpy(row.data() + std::size_t(x) * std::size_t(bytes),
                            block.data() + std::size_t(y) * span + std::size_t(column) * std::size_t(bytes),
                            std::size_t(bytes));
            }
            if (!writer.put(row.data())) return false;
            progress.step();
        }
    }
    file.reset();
    if (!writer.finish()) return false;
    os::removeFile(c->unturned.path);
    c->unturned.release();
    return true;
}

}  // namespace

std::string orientationWords(int orientation) {
    switch (orientation) {
        case 2: return "mirrored left to right";
        case 3: return "turned 180 degrees";
        case 4: return "mirrored top to bottom";
        case 5: return "mirrored and turned 90 degrees counter-clockwise";
        case 6: return "turned 90 degrees clockwise";
        case 7: return "mirrored and turned 90 degrees clockwise";
        case 8: return "turned 90 degrees counter-clockwise";
        default: return "as stored";
    }
}

RowTarget copyTarget(SourceCopy* c) {
    RowTarget target;
    target.start = [c](const PictureShape& shape, int orientation) {
        c->decoded = shape;
        c->written = shape;
        c->orientation = orientation;
        c->turned = !c->keepOrientation && orientation != 1;
        std::uint64_t bytes = bmpFileSize(shape);
        if (c->turned && orientation >= 5) {
            PictureShape across = shape;
            across.width = shape.rows, across.rows = shape.width;
            bytes += bmpFileSize(across);
        }
        if (!roomForPrivateCopy(c->roomWhat, c->stem, bytes)) return false;
        c->progress.reset(new RowProgress("decoding " + c->progressName, shape.rows));
        if (c->turned && orientation >= 5) return c->writer.open(c->stem, shape, &c->unturned);
        if (c->turned) {
            // 2 to 4: each row mirrored, or the rows in the other order,
            // which a BMP's row direction gives for free.
            c->mirror = orientation == 2 || orientation == 3;
            c->written.topDown = !(orientation == 3 || orientation == 4);
            c->row.resize(shape.rowBytes());
        }
        return c->writer.open(c->stem, c->written, c->copy);
    };
    target.put = [c](const std::uint8_t* row) {
        c->progress->step();
        if (!c->mirror) return c->writer.put(row);
        reverse(row, c->decoded.width, c->decoded.bytesPerPixel(), c->row.data());
        return c->writer.put(c->row.data());
    };
    target.finish = [c] {
        c->progress.reset();
        if (!c->writer.finish()) return false;
        return !(c->turned && c->orientation >= 5) || turnByAQuarter(c);
    };
    return target;
}

}  // namespace cli
