#include "source_rows.h"

#include <cinttypes>

#include "open_input.h"
#include "report.h"

namespace tessivo {

using namespace bmpgrid;

namespace {

constexpr int kBadHeaders = 2;
constexpr int kNotBmp = 3;
constexpr int kCompressed = 4;
constexpr int kBadDepth = 5;

int shortPixels() { return fail(kResultFailed, "Error: failed to read pixel data\n"); }

}  // namespace

int openSource(const char* path, int columns, int rows, SourceRows* source) {
    // Unbuffered: the rows are read in blocks of a megabyte or in parts of
    // rows between seeks, straight to where they are used. A source that is
    // not a regular file counts as one that cannot be opened.
    FileHandle file(openInputUnbuffered(path));
    if (!file) return kResultFailed;  // an unopenable source has no error line

    BmpHeaders headers;
    if (!loadHeaders(file.get(), &headers)) return fail(kBadHeaders, "Error: failed to read BMP headers\n");
    switch (checkFormat(headers)) {
        case LoadStatus::notBmp: return fail(kNotBmp, "Error: not a BMP file\n");
        case LoadStatus::compressed: return fail(kCompressed, "Error: only uncompressed BMPs are supported\n");
        default: break;
    }
    const unsigned bitCount = headers.info.biBitCount;
    if (bitCount != 24 && bitCount != 32)
        return fail(kBadDepth, "Error: only 24-bit and 32-bit BMPs are supported\n");

    // Counts below 1 would divide by zero or cut nothing.
    if (columns < 1 || rows < 1)
        return fail(kResultFailed, "Error: grid %dx%d needs at least one column and one row\n", columns, rows);
    const std::int32_t width = headers.info.biWidth;
    const std::int64_t height = rowCount(headers.info);
    if (columns > width || rows > height)
        return fail(kResultFailed, "Error: grid %dx%d is larger than image %" PRId32 "x%" PRId64 "\n", columns,
                    rows, width, height);

    PixelLayout layout;
    if (checkLayout(headers, &layout) != LoadStatus::ok)  // pixels beyond a BMP's 32-bit sizes
        return fail(kResultFailed, "Error: out of memory\n");
    if (seekPixels(file.get(), headers) != LoadStatus::ok) return shortPixels();
    std::uint64_t size = 0;
    const std::uint64_t end = std::uint64_t(headers.file.bfOffBits) + layout.size;
    if (!inputSize(file.get(), &size) || size < end) return shortPixels();

    source->file = std::move(file);
    source->info = headers.info;
    source->width = layout.width;
    source->rows = layout.rows;
    source->stride = static_cast<std::size_t>(layout.stride);
    source->bytesPerPixel = bitCount / 8;
    source->pixelsAt = headers.file.bfOffBits;
    source->position = headers.file.bfOffBits;  // seekPixels left it there
    return kResultDone;
}

namespace {

bool readAt(SourceRows& source, std::uint64_t offset, unsigned char* to, std::size_t bytes) {
    return readInputAt(source.file.get(), &source.position, offset, to, bytes);
}

}  // namespace

bool readRows(SourceRows& source, std::int64_t row, std::size_t rowCount, std::size_t first, std::size_t count,
              unsigned char* to) {
    const std::uint64_t rowAt = source.pixelsAt + std::uint64_t(row) * source.stride;
    if (first == 0 && count == source.stride) return readAt(source, rowAt, to, rowCount * count);
    for (std::size_t k = 0; k < rowCount; ++k, to += count)
        if (!readAt(source, rowAt + k * std::uint64_t(source.stride) + first, to, count)) return false;
    return true;
}

}  // namespace tessivo
