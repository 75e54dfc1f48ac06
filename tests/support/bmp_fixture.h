// Test pictures that the tests build themselves, and an independent reader
// of the files the libraries write.
#ifndef BMPGRID_TESTS_BMP_FIXTURE_H
#define BMPGRID_TESTS_BMP_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

struct Shape {
    int width = 8;
    int height = 6;
    int bitCount = 24;
    bool topDown = false;
    std::uint32_t infoSize = 40;       // 108 or 124 gives a longer header
    std::uint32_t paletteEntries = 0;  // a colour table of 4-byte entries
    int tag = 0;                       // gives each hand-made piece its own content
};

// The byte of channel `channel` of pixel x in stored row y. No two pixels,
// rows or channels repeat the same pattern, so a flip, a row-order mistake
// or a channel swap changes what a test sees.
std::uint8_t pixelByte(int x, int y, int channel, int tag = 0);

// Row padding bytes in generated sources; never 0 and never 255, so a
// written file that copied them instead of zeroing or whitening them shows.
constexpr std::uint8_t kSourcePadding = 0xA5;

int strideOf(int width, int bitCount);

// A complete BMP file of the given shape whose pixels are pixelByte().
Bytes makeBmp(const Shape& shape);

// A run-length encoded 8-bit BMP of 64 bytes whose header claims
// width x height: its one run is "end of picture", so a reader that takes
// it gives a white picture of that size (and one that trusts the claim
// allocates it).
Bytes emptyRleBmp(std::uint32_t width, std::uint32_t height);

// Little-endian field access on raw file bytes.
std::uint32_t le32(const Bytes& b, std::size_t at);
std::int32_t le32s(const Bytes& b, std::size_t at);
std::uint16_t le16(const Bytes& b, std::size_t at);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void put16(Bytes& b, std::size_t at, std::uint16_t v);

// A BMP file as read back by the tests, independently of the libraries.
struct Decoded {
    Bytes file;
    int width = 0;
    int rows = 0;
    int bitCount = 0;
    bool topDown = false;
    int stride = 0;
    // Pixel bytes of stored row y, pixel x, channel ch.
    std::uint8_t at(int x, int y, int ch) const;
    std::uint8_t paddingByte(int y, int i) const;  // i-th padding byte of row y
};

// Paths are UTF-8 on every platform.
Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
bool fileExists(const std::string& path);
Decoded decode(const Bytes& file);

}  // namespace fixture

#endif
