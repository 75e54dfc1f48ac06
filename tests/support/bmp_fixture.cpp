/*
 * Builds BMP files in memory, byte by byte, and reads back files on disk with the same small field
 * helpers, so that a test compares raw bytes without going through the code under test. makeBmp
 * fills pixels from pixelByte, and a test can ask pixelByte again for the value it expects at any
 * source position. decode keeps a copy of the file with its sizes, from which the Decoded
 * accessors work out byte positions.
 */
#include "bmp_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

// The sum is cut to its low 8 bits: pixel (4, 4), channel 0, tag 0 gives 116 + 284 + 0 + 48 + 0 +
// 1 = 449, stored as 193.
std::uint8_t pixelByte(int x, int y, int channel, int tag) {
    return static_cast<std::uint8_t>(x * 29 + y * 71 + channel * 113 + x * y * 3 + tag * 17 + 1);
}

// Rounds a row up to a multiple of four bytes: 13 pixels of 24 bits take 39 bytes and give 40.
int strideOf(int width, int bitCount) { return (width * (bitCount / 8) + 3) / 4 * 4; }

// at() throws on a file too short for the field, so a truncated file fails the test instead of
// reading past the end. The top byte is made unsigned before its shift, because 128 or more moved
// up 24 places does not fit a signed int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24;
}
std::int32_t le32s(const Bytes& b, std::size_t at) { return static_cast<std::int32_t>(le32(b, at)); }
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + std::size_t(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

Bytes emptyRleBmp(std::uint32_t width, std::uint32_t height) {
    Bytes b(64, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, 64);
    put32(b, 10, 62);  // 14 + 40 + two palette entries
    put32(b, 14, 40);
    put32(b, 18, width);
    put32(b, 22, height);
    put16(b, 26, 1);
    put16(b, 28, 8);
    put32(b, 30, 1);  // RLE8
    put32(b, 34, 2);
    put32(b, 46, 2);
    b[58] = 0xFF, b[59] = 0xFF, b[60] = 0xFF;  // entry 1 white
    // The whole pixel data: escape byte 0, then 1 for end of picture, matching the image size of 2
    // set above.
    b[62] = 0, b[63] = 1;
    return b;
}

Bytes makeBmp(const Shape& s) {
    const int bpp = s.bitCount / 8;
    const int stride = strideOf(s.width, s.bitCount);
    // A 40-byte header with 16384 palette entries puts the pixels at 14 + 40 + 65536 = 65590.
    const std::size_t offBits = 14 + s.infoSize + 4 * s.paletteEntries;
    const std::size_t size = offBits + std::size_t(stride) * std::size_t(s.height);
    Bytes b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, std::uint32_t(size));
    put32(b, 10, std::uint32_t(offBits));
    put32(b, 14, s.infoSize);
    put32(b, 18, std::uint32_t(s.width));
    put32(b, 22, std::uint32_t(s.topDown ? -s.height : s.height));
    put16(b, 26, 1);
    put16(b, 28, std::uint16_t(s.bitCount));
    put32(b, 30, 0);
    put32(b, 34, std::uint32_t(stride * s.height));
    put32(b, 38, 2835);
    put32(b, 42, 3780);  // unequal resolutions show a swapped field
    put32(b, 46, s.paletteEntries);
    put32(b, 50, s.paletteEntries);
    // Whatever lies between the basic headers and the pixels gets nonzero filler, 0x40 to 0x46, so
    // it cannot pass for zeroed fields.
    for (std::size_t i = 54; i < offBits; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 7);
    for (int y = 0; y < s.height; ++y) {
        std::uint8_t* row = &b[offBits + std::size_t(y) * std::size_t(stride)];
        for (int x = 0; x < s.width; ++x)
            for (int ch = 0; ch < bpp; ++ch) row[x * bpp + ch] = pixelByte(x, y, ch, s.tag);
        for (int i = s.width * bpp; i < stride; ++i) row[i] = kSourcePadding;
    }
    return b;
}

// The pixel offset comes from the file's own header, so a wrong offset there shows up as wrong
// pixels. Row 0 is the first stored row, which is the bottom of a bottom-up picture.
std::uint8_t Decoded::at(int x, int y, int ch) const {
    const std::size_t offset = le32(file, 10);
    return file.at(offset + std::size_t(y) * std::size_t(stride) + std::size_t(x * (bitCount / 8) + ch));
}

// i must stay below stride minus the pixel bytes of the row; a larger one lands in the next row.
std::uint8_t Decoded::paddingByte(int y, int i) const {
    const std::size_t offset = le32(file, 10);
    return file.at(offset + std::size_t(y) * std::size_t(stride) + std::size_t(width * (bitCount / 8) + i));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    // A link counts even when it leads nowhere.
    std::error_code error;
    // A status that cannot be read counts as absent, since the error is taken in and not thrown.
    return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), error));
}

Decoded decode(const Bytes& file) {
    Decoded d;
    d.file = file;
    d.width = le32s(file, 18);
    const std::int32_t height = le32s(file, 22);
    d.topDown = height < 0;
    // The sign only tells the row order, so rows is the height without it.
    d.rows = height < 0 ? -height : height;
    d.bitCount = le16(file, 28);
    d.stride = strideOf(d.width, d.bitCount);
    return d;
}

}  // namespace fixture
