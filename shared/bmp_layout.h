// The two BMP header records, field by field, and their little-endian byte
// form. Parsing and encoding are pure so that tests and fuzzers can call
// them without any file.
#ifndef BMPGRID_SHARED_BMP_LAYOUT_H
#define BMPGRID_SHARED_BMP_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace bmpgrid {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint16_t kBmpMagic = 0x4D42;  // the bytes 'B', 'M'
constexpr std::uint32_t kCompressionNone = 0;

struct BmpFileHeader {
    std::uint16_t bfType = 0;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};

struct BmpInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;  // negative: rows stored top-down
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

struct BmpHeaders {
    BmpFileHeader file;
    BmpInfoHeader info;
};

BmpFileHeader parseFileHeader(const unsigned char bytes[kFileHeaderSize]);
BmpInfoHeader parseInfoHeader(const unsigned char bytes[kInfoHeaderSize]);
void encodeFileHeader(const BmpFileHeader& header, unsigned char bytes[kFileHeaderSize]);
void encodeInfoHeader(const BmpInfoHeader& header, unsigned char bytes[kInfoHeaderSize]);

// The row count of an image: the magnitude of biHeight, which for
// -2147483648 does not fit 32 bits.
inline std::int64_t rowCount(const BmpInfoHeader& info) {
    std::int64_t height = info.biHeight;
    return height < 0 ? -height : height;
}

}  // namespace bmpgrid

#endif
