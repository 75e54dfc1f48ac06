/*
 * Streams uncompressed 24- and 32-bit BMP rows to and from disk without holding a whole picture.
 * The writer puts out the headers through open(), overwrite() or start(), then takes rows in
 * stored order through put(), and finish() succeeds only if as many rows came as the shape
 * promised. The reader parses the headers through open() or follow(), after which next() serves
 * lines from a block of stored rows and refills it when the wanted row lies outside. The writer
 * prints its own error lines; the reader leaves errno to its caller.
 */
#include "bmp_rows.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "image_load.h"
#include "image_write.h"
#include "os.h"
#include "stride.h"

namespace cli {
namespace {

// Enough rows at a time that the C runtime makes few, large requests.
constexpr std::size_t kBlockBytes = 1u << 20;

}  // namespace

std::uint64_t bmpFileSize(const PictureShape& shape) {
    // Widened to 64 bits before multiplying by the rows. A 24-bit row 5 pixels wide has 15 bytes
    // but takes 16, so three rows add 48 to the headers.
    return bmpgrid::kHeadersSize + std::uint64_t(bmpgrid::stride(shape.width, unsigned(shape.bytesPerPixel() * 8))) *
                                       std::uint64_t(shape.rows);
}

bool BmpRowWriter::open(const std::string& stem, const PictureShape& shape, TemporaryFile* temporary) {
    std::string path;
    owned.reset(os::createTemporary(stem, &path));
    if (!owned) {
        reportFile("create a temporary file", stem + "XXXXXX", errno);
        return false;
    }
    // Handed over before anything is written, so the file is still removed if the headers fail.
    temporary->adopt(path);
    return startOwned(path, shape);
}

bool BmpRowWriter::overwrite(const std::string& path, const PictureShape& shape) {
    errno = 0;
    owned.reset(os::openFile(path, "r+b"));
    if (!owned) {
        reportFile("write", path, errno ? errno : EIO);
        return false;
    }
    // start() leaves this count alone; without the reset a reused writer would carry the last
    // picture's rows into finish()'s comparison.
    written = 0;
    return startOwned(path, shape);
}

bool BmpRowWriter::startOwned(const std::string& path, const PictureShape& shape) {
    // A private copy goes out in blocks of a megabyte rather than the C
    // runtime's few kilobytes or a row at a time: the file system spends
    // per request, and on a fast decoder's copy that was a tenth of the
    // whole slice.
    buffer.resize(kBlockBytes);
    // Must come before any other operation on the stream, and the buffer must not move while the
    // stream is open.
    std::setvbuf(owned.get(), reinterpret_cast<char*>(buffer.data()), _IOFBF, buffer.size());
    return start(owned.get(), path, shape);
}

bool BmpRowWriter::start(std::FILE* out, const std::string& outName, const PictureShape& shape) {
    file = out;
    name = outName;
    rows = shape.rows;
    rowBytes = std::size_t(shape.width) * std::size_t(shape.bytesPerPixel());
    bmpgrid::BmpInfoHeader info;
    info.biSize = 40;
    info.biWidth = shape.width;
    info.biHeight = shape.topDown ? -shape.rows : shape.rows;
    info.biPlanes = 1;
    info.biBitCount = static_cast<std::uint16_t>(shape.bytesPerPixel() * 8);
    info.biXPelsPerMeter = shape.xPelsPerMeter;
    info.biYPelsPerMeter = shape.yPelsPerMeter;
    // 0 to 3 bytes: 1 for 5 pixels at 24 bits, always 0 at 32 bits.
    padding = static_cast<std::size_t>(bmpgrid::stride(shape.width, info.biBitCount)) - rowBytes;
    errno = 0;
    if (!bmpgrid::writeHeaders(file, info, shape.width, shape.rows)) {
        reportFile("write", name, errno ? errno : EIO);
        return false;
    }
    return true;
}

bool BmpRowWriter::put(const std::uint8_t* row) {
    // The row and its padding straight into the stream's buffer.
    static const std::uint8_t zeros[3] = {0, 0, 0};
    errno = 0;
    if (std::fwrite(row, 1, rowBytes, file) != rowBytes ||
        (padding > 0 && std::fwrite(zeros, 1, padding, file) != padding)) {
        reportFile("write", name, errno ? errno : EIO);
        return false;
    }
    ++written;
    return true;
}

bool BmpRowWriter::finish() {
    errno = 0;
    bool ok = written == rows;
    if (owned) {
        // The close stands before `ok` so that it runs even when rows are missing. A borrowed
        // stream is only flushed and stays open.
        ok = bmpgrid::closeChecked(owned) && ok;
    } else {
        ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
    }
    file = nullptr;
    if (!ok) reportFile("write", name, errno ? errno : EIO);
    return ok;
}

bool BmpRowReader::open(const std::string& path) {
    bool notRegular = false;
    file.reset(os::openInput(path, &notRegular));
    if (!file) return false;
    return readHeaders();
}

bool BmpRowReader::follow(std::FILE* growing, std::function<bool(std::uint64_t bytes)> written) {
    file.reset(growing);
    await = std::move(written);
    if (!await(bmpgrid::kHeadersSize)) {
        errno = EIO;
        return false;
    }
    if (!readHeaders()) return false;
    // Following a bottom-up file would mean waiting for all of it before the first line.
    if (!shape.topDown) {
        errno = EINVAL;  // its top line comes last
        return false;
    }
    return true;
}

bool BmpRowReader::readHeaders() {
    bmpgrid::BmpHeaders headers;
    bmpgrid::PixelLayout layout;
    if (!bmpgrid::loadHeaders(file.get(), &headers) || bmpgrid::checkFormat(headers) != bmpgrid::LoadStatus::ok ||
        (headers.info.biBitCount != 24 && headers.info.biBitCount != 32) ||
        bmpgrid::checkLayout(headers, &layout) != bmpgrid::LoadStatus::ok || headers.file.bfOffBits < 54 ||
        headers.file.bfOffBits > std::uint32_t(LONG_MAX)) {
        errno = EINVAL;
        return false;
    }
    shape.width = layout.width;
    shape.rows = layout.rows;
    shape.alpha = headers.info.biBitCount == 32;
    shape.topDown = headers.info.biHeight < 0;
    shape.xPelsPerMeter = headers.info.biXPelsPerMeter;
    shape.yPelsPerMeter = headers.info.biYPelsPerMeter;
    offset = headers.file.bfOffBits;
    stride = std::size_t(layout.stride);
    // At least one row, even when a row exceeds the block size. A stride of 3000 gives 349 rows.
    const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / stride);
    block.resize(perBlock * stride);
    blockFirst = shape.topDown ? 0 : shape.rows;
    return true;
}

bool BmpRowReader::next(std::uint8_t* row) {
    // The end also returns false, with errno untouched, so callers should count rows by the shape.
    if (done >= shape.rows) return false;
    // The stored row that holds the picture line handed out now.
    const std::int32_t line = bottomFirst ? shape.rows - 1 - done : done;
    // With 10 rows stored bottom-up, the first line out is stored row 9, or row 0 with
    // bottomFirst.
    const std::int32_t stored = shape.topDown ? line : shape.rows - 1 - line;
    if (stored < blockFirst || stored >= blockFirst + blockRows) {
        const std::int32_t perBlock = static_cast<std::int32_t>(block.size() / stride);
        // Rows handed out in stored order are read forward; the others a
        // block back each time.
        const bool forward = shape.topDown != bottomFirst;
        // Going backward, the block ends at the wanted row: for row 9 and 4 rows a block it holds
        // 6 to 9, then 2 to 5, then 0 to 1.
        const std::int32_t first = forward ? stored : std::max(0, stored - perBlock + 1);
        const std::int32_t count = forward ? std::min(perBlock, shape.rows - stored) : stored - first + 1;
        const std::uint64_t at = offset + std::uint64_t(first) * stride;
        const std::size_t bytes = std::size_t(count) * stride;
        if (await && !await(at + bytes)) {
            errno = EIO;
            return false;
        }
        if (at > std::uint64_t(LONG_MAX) || std::fseek(file.get(), static_cast<long>(at), SEEK_SET) != 0) return false;
        if (std::fread(block.data(), 1, bytes, file.get()) != bytes) {
            // A file that merely ends early sets no errno of its own.
            if (!std::ferror(file.get())) errno = EIO;
            return false;
        }
        blockFirst = first;
        blockRows = count;
    }
    std::memcpy(row, block.data() + std::size_t(stored - blockFirst) * stride,
                std::size_t(shape.width) * std::size_t(shape.bytesPerPixel()));
    ++done;
    return true;
}

}  // namespace cli
