#include "image_write.h"

#include "stride.h"

namespace bmpgrid {
namespace {

std::uint32_t pixelBytes(const BmpInfoHeader& tmpl, std::int32_t width, std::int32_t rows) {
    return static_cast<std::uint32_t>(stride(width, tmpl.biBitCount) * rows);
}

}  // namespace

void makeHeaders(const BmpInfoHeader& tmpl, std::int32_t width, std::int32_t rows,
                 unsigned char bytes[kHeadersSize]) {
    const std::uint32_t size = pixelBytes(tmpl, width, rows);

    BmpFileHeader file;
    file.bfType = kBmpMagic;
    file.bfSize = static_cast<std::uint32_t>(kHeadersSize) + size;
    file.bfOffBits = static_cast<std::uint32_t>(kHeadersSize);

    BmpInfoHeader info = tmpl;
    info.biSize = static_cast<std::uint32_t>(kInfoHeaderSize);
    info.biWidth = width;
    info.biHeight = tmpl.biHeight < 0 ? -rows : rows;
    info.biSizeImage = size;
    info.biClrUsed = 0;
    info.biClrImportant = 0;

    encodeFileHeader(file, bytes);
    encodeInfoHeader(info, bytes + kFileHeaderSize);
}

bool writeHeaders(std::FILE* file, const BmpInfoHeader& tmpl, std::int32_t width,
                  std::int32_t rows) {
    unsigned char bytes[kHeadersSize];
    makeHeaders(tmpl, width, rows, bytes);
    return std::fwrite(bytes, kFileHeaderSize, 1, file) == 1 &&
           std::fwrite(bytes + kFileHeaderSize, kInfoHeaderSize, 1, file) == 1;
}

bool writeImage(std::FILE* file, const BmpInfoHeader& tmpl, std::int32_t width,
                std::int32_t rows, const unsigned char* pixels) {
    if (!writeHeaders(file, tmpl, width, rows)) return false;
    const std::size_t size = pixelBytes(tmpl, width, rows);
    return std::fwrite(pixels, 1, size, file) == size;
}

}  // namespace bmpgrid
