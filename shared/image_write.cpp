#include "image_write.h"

#include "stride.h"

namespace bmpgrid {
namespace {

std::uint32_t pixelBytes(const BmpInfoHeader& tmpl, std::int32_t width, std::int32_t rows) {
    return static_cast<std::uint32_t>(stride(width, tmpl.biBitCount) * rows);
}

// Windows' C runtime (msvcrt) counts one write in an int: its _write()
// takes an unsigned int and returns an int, and its fwrite() (as wine has
// it, where this was seen) reports a request of 2^31 bytes or more as
// failed, though every byte reached the file, and one of 2^32 or more as
// written short. A BMP's pixels may take up to 2^32 - 55 bytes, so they go
// out in requests of this size, which cost nothing against their bytes.
constexpr std::size_t kWriteRequestBytes = std::size_t(4) << 20;

bool writeAll(std::FILE* file, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t part = size < kWriteRequestBytes ? size : kWriteRequestBytes;
        if (std::fwrite(bytes, 1, part, file) != part) return false;
        bytes += part;
        size -= part;
    }
    return true;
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
    return writeAll(file, pixels, pixelBytes(tmpl, width, rows));
}

}  // namespace bmpgrid
