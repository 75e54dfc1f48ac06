/*
 * Patches size fields into finished PNG and JPEG bytes and builds EXIF segments by hand, all on
 * plain byte vectors. The two claiming functions take the file by value and return the edited
 * copy: jpegClaiming() finds its header through findMarker(), while pngClaiming() relies on fixed
 * offsets. What exifSegment() returns already has its marker and length, ready for
 * withSegmentAfterSoi().
 */
#include "codec_headers.h"

namespace fixture {
namespace {

void putBig32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// PNG's CRC-32 (polynomial 0xEDB88320), bit by bit: a few bytes only.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace

std::size_t findMarker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    return jpeg.size();
}

Bytes pngClaiming(Bytes png, std::uint32_t width, std::uint32_t height) {
    putBig32(png, 16, width);
    putBig32(png, 20, height);
    // Must come after both writes, since the sum covers them: 4 type bytes and 13 data bytes from
    // offset 12 end at 29, where it is stored.
    putBig32(png, 29, crc32(png.data() + 12, 17));  // over "IHDR" and its 13 bytes
    return png;
}

Bytes jpegClaiming(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    const std::size_t sof = findMarker(jpeg, 0xC0);
    // Also catches a missing marker, for which findMarker() returns the size, and a header cut off
    // before its width ends.
    if (sof + 9 > jpeg.size()) return jpeg;
    jpeg[sof + 5] = std::uint8_t(height >> 8), jpeg[sof + 6] = std::uint8_t(height);
    jpeg[sof + 7] = std::uint8_t(width >> 8), jpeg[sof + 8] = std::uint8_t(width);
    return jpeg;
}

Bytes exifSegment(int orientation, bool bigEndian) {
    const auto u16 = [&](Bytes& b, unsigned v) {
        if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (bigEndian) u16(b, v >> 16), u16(b, v & 0xFFFF);
        else u16(b, v & 0xFFFF), u16(b, v >> 16);
    };
    Bytes tiff = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 2);  // two entries: another tag first, so the reader has to look on
    u16(tiff, 0x010F), u16(tiff, 2), u32(tiff, 4), tiff.insert(tiff.end(), {'C', 'a', 'm', 0});
    // A 16-bit value takes the first two of the entry's four value bytes in either byte order; the
    // zero fills the rest.
    u16(tiff, 0x0112), u16(tiff, 3), u32(tiff, 1), u16(tiff, unsigned(orientation)), u16(tiff, 0);
    u32(tiff, 0);
    Bytes segment = {0xFF, 0xE1};
    // Counts its own two bytes and the "Exif" prefix but not the marker: 2 + 6 + 38 = 46.
    const std::size_t length = 2 + 6 + tiff.size();
    segment.insert(segment.end(), {std::uint8_t(length >> 8), std::uint8_t(length)});
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

Bytes withSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment) {
    Bytes file(jpeg.begin(), jpeg.begin() + 2);
    file.insert(file.end(), segment.begin(), segment.end());
    file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    return file;
}

}  // namespace fixture
