#include "image_load.h"

#include <climits>

#include "open_input.h"
#include "stride.h"

namespace bmpgrid {

bool loadHeaders(std::FILE* file, BmpHeaders* headers) {
    unsigned char fileBytes[kFileHeaderSize];
    unsigned char infoBytes[kInfoHeaderSize];
    if (std::fread(fileBytes, sizeof fileBytes, 1, file) != 1) return false;
    if (std::fread(infoBytes, sizeof infoBytes, 1, file) != 1) return false;
    headers->file = parseFileHeader(fileBytes);
    headers->info = parseInfoHeader(infoBytes);
    return true;
}

LoadStatus checkFormat(const BmpHeaders& headers) {
    if (headers.file.bfType != kBmpMagic) return LoadStatus::notBmp;
    if (headers.info.biCompression != kCompressionNone) return LoadStatus::compressed;
    return LoadStatus::ok;
}

LoadStatus loadPixels(std::FILE* file, const BmpHeaders& headers, PixelImage* image) {
    const BmpInfoHeader& info = headers.info;
    if (info.biWidth <= 0) return LoadStatus::badWidth;
    const std::int64_t rows = rowCount(info);
    // An image without rows holds no pixels, yet its width would still
    // count: a few bytes of header could ask the joiner for a canvas of
    // gigabytes. No slicer writes one.
    if (rows == 0) return LoadStatus::noRows;
    std::uint32_t size = 0;
    if (rows > INT32_MAX || !imageSize(info.biWidth, rows, info.biBitCount, &size))
        return LoadStatus::tooLarge;

    // One block for all rows; at least one byte so that an image whose
    // rows hold no bytes (a depth below 8 bits) still gets a block of its own.
    HeapBytes pixels(static_cast<unsigned char*>(std::malloc(size ? size : 1)));
    if (!pixels) return LoadStatus::outOfMemory;

    // Pixel data cannot start inside the headers just read.
    const std::uint32_t offset = headers.file.bfOffBits;
    if (offset < kHeadersSize) return LoadStatus::shortPixels;
    // Where long is 32 bits, fseek cannot reach the upper half of the range.
    if constexpr (sizeof(long) < sizeof(std::uint64_t)) {
        if (offset > static_cast<std::uint32_t>(LONG_MAX)) return LoadStatus::shortPixels;
    }
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return LoadStatus::shortPixels;
    if (std::fread(pixels.get(), 1, size, file) != size) return LoadStatus::shortPixels;

    image->pixels = std::move(pixels);
    image->width = info.biWidth;
    image->rows = static_cast<std::int32_t>(rows);
    image->stride = static_cast<std::int32_t>(stride(info.biWidth, info.biBitCount));
    image->bitCount = info.biBitCount;
    image->info = info;
    return LoadStatus::ok;
}

LoadStatus loadImage(const char* path, PixelImage* image) {
    FileHandle file(openInput(path));
    if (!file) return LoadStatus::cannotOpen;
    BmpHeaders headers;
    if (!loadHeaders(file.get(), &headers)) return LoadStatus::shortHeaders;
    const LoadStatus format = checkFormat(headers);
    if (format != LoadStatus::ok) return format;
    return loadPixels(file.get(), headers, image);
}

}  // namespace bmpgrid
