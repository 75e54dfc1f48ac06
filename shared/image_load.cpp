#include "image_load.h"

#include <cstdlib>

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

LoadStatus checkLayout(const BmpHeaders& headers, PixelLayout* layout) {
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
    layout->width = info.biWidth;
    layout->rows = static_cast<std::int32_t>(rows);
    layout->stride = static_cast<std::int32_t>(stride(info.biWidth, info.biBitCount));
    layout->size = size;
    return LoadStatus::ok;
}

LoadStatus seekPixels(std::FILE* file, const BmpHeaders& headers) {
    // Pixel data cannot start inside the headers just read.
    const std::uint32_t offset = headers.file.bfOffBits;
    if (offset < kHeadersSize) return LoadStatus::shortPixels;
    // Rows right after the headers, as in every file this project writes,
    // need no seek: the stream is there already, and a seek would make the
    // C runtime drop its buffer and read it again.
    if (offset == kHeadersSize) return LoadStatus::ok;
    if (!seekInput(file, offset)) return LoadStatus::shortPixels;
    return LoadStatus::ok;
}

LoadStatus loadPixels(std::FILE* file, const BmpHeaders& headers, PixelImage* image) {
    PixelLayout layout;
    const LoadStatus checked = checkLayout(headers, &layout);
    if (checked != LoadStatus::ok) return checked;

    // One block for all rows; at least one byte so that an image whose
    // rows hold no bytes (a depth below 8 bits) still gets a block of its own.
    const std::uint32_t size = layout.size;
    HeapBytes pixels(static_cast<unsigned char*>(std::malloc(size ? size : 1)));
    if (!pixels) return LoadStatus::outOfMemory;

    const LoadStatus sought = seekPixels(file, headers);
    if (sought != LoadStatus::ok) return sought;
    if (std::fread(pixels.get(), 1, size, file) != size) return LoadStatus::shortPixels;

    image->pixels = std::move(pixels);
    image->width = layout.width;
    image->rows = layout.rows;
    image->stride = layout.stride;
    image->bitCount = headers.info.biBitCount;
    image->info = headers.info;
    return LoadStatus::ok;
}

LoadStatus openImage(const char* path, FileHandle* file, BmpHeaders* headers) {
    FileHandle opened = openInput(path);
    if (!opened) return LoadStatus::cannotOpen;
    if (!loadHeaders(opened.get(), headers)) return LoadStatus::shortHeaders;
    const LoadStatus format = checkFormat(*headers);
    if (format != LoadStatus::ok) return format;
    *file = std::move(opened);
    return LoadStatus::ok;
}

LoadStatus loadImage(const char* path, PixelImage* image) {
    FileHandle file;
    BmpHeaders headers;
    const LoadStatus opened = openImage(path, &file, &headers);
    if (opened != LoadStatus::ok) return opened;
    return loadPixels(file.get(), headers, image);
}

}  // namespace bmpgrid
