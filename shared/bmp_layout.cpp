/*
 * Converts the two BMP headers between raw bytes and fields, building each value with shifts so
 * that neither the host's byte order nor struct padding matters. Parsers and encoders use the same
 * offsets, so encoding a parsed header restores its bytes. No value is checked here, and the
 * caller's buffers must hold the full header size.
 */
#include "bmp_layout.h"

namespace bmpgrid {
namespace {

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift: as a promoted int, a top byte of 128 or
    // more shifted by 24 would not fit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t le32s(const unsigned char* p) { return static_cast<std::int32_t>(le32(p)); }

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put32s(unsigned char* p, std::int32_t v) { put32(p, static_cast<std::uint32_t>(v)); }

}  // namespace

BmpFileHeader parseFileHeader(const unsigned char bytes[kFileHeaderSize]) {
    BmpFileHeader h;
    h.bfType = le16(bytes + 0);
    // Offset 2 is not a multiple of four, so copying the bytes straight over an aligned struct
    // would misplace this field.
    h.bfSize = le32(bytes + 2);
    h.bfReserved1 = le16(bytes + 6);
    h.bfReserved2 = le16(bytes + 8);
    h.bfOffBits = le32(bytes + 10);
    return h;
}

BmpInfoHeader parseInfoHeader(const unsigned char bytes[kInfoHeaderSize]) {
    BmpInfoHeader h;
    h.biSize = le32(bytes + 0);
    h.biWidth = le32s(bytes + 4);
    h.biHeight = le32s(bytes + 8);
    h.biPlanes = le16(bytes + 12);
    h.biBitCount = le16(bytes + 14);
    h.biCompression = le32(bytes + 16);
    h.biSizeImage = le32(bytes + 20);
    h.biXPelsPerMeter = le32s(bytes + 24);
    h.biYPelsPerMeter = le32s(bytes + 28);
    h.biClrUsed = le32(bytes + 32);
    h.biClrImportant = le32(bytes + 36);
    return h;
}

void encodeFileHeader(const BmpFileHeader& h, unsigned char bytes[kFileHeaderSize]) {
    put16(bytes + 0, h.bfType);
    put32(bytes + 2, h.bfSize);
    put16(bytes + 6, h.bfReserved1);
    put16(bytes + 8, h.bfReserved2);
    put32(bytes + 10, h.bfOffBits);
}

void encodeInfoHeader(const BmpInfoHeader& h, unsigned char bytes[kInfoHeaderSize]) {
    put32(bytes + 0, h.biSize);
    put32s(bytes + 4, h.biWidth);
    // A negative height survives the unsigned cast in put32s bit for bit: -2 is stored as FE FF FF
    // FF, which le32s reads back as -2.
    put32s(bytes + 8, h.biHeight);
    put16(bytes + 12, h.biPlanes);
    put16(bytes + 14, h.biBitCount);
    put32(bytes + 16, h.biCompression);
    put32(bytes + 20, h.biSizeImage);
    put32s(bytes + 24, h.biXPelsPerMeter);
    put32s(bytes + 28, h.biYPelsPerMeter);
    put32(bytes + 32, h.biClrUsed);
    put32(bytes + 36, h.biClrImportant);
}

}  // namespace bmpgrid
