// A decoded picture, ready to be written as a plain BMP the slicer takes.
#ifndef BMPGRID_CLI_PICTURE_H
#define BMPGRID_CLI_PICTURE_H

#include <cstdint>
#include <functional>
#include <string>

#include "heap.h"

namespace cli {

// A picture's sizes and layout without its pixels.
struct PictureShape {
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool alpha = false;    // 4 bytes a pixel (blue, green, red, alpha), else 3 (blue, green, red)
    bool topDown = false;  // row 0 is the top line of the picture
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    int bytesPerPixel() const { return alpha ? 4 : 3; }
    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(bytesPerPixel()); }
};

// Where a decoder hands its rows, so that they go on as they come instead
// of into a whole picture. `start` comes once, with the shape and the
// picture's stored orientation (EXIF: 1 as stored, 2 to 8 mirrored or
// turned); then `put` once for each row in stored order, packed; then
// `finish`. Each returns false to stop, having printed its error line.
struct RowTarget {
    std::function<bool(const PictureShape&, int orientation)> start;
    std::function<bool(const std::uint8_t* row)> put;
    std::function<bool()> finish;
};

// A whole decoded picture: its shape and its pixels.
struct Picture : PictureShape {
    // Rows in stored order, packed without padding. A block from malloc(),
    // which fails by returning null where headers claim more than memory holds.
    bmpgrid::HeapBytes pixels;

    std::size_t size() const { return rowBytes() * static_cast<std::size_t>(rows); }
    // Makes `pixels` size() bytes, every byte `fill`. False when there is not
    // memory enough: headers claim any size.
    bool allocate(std::uint8_t fill = 0);
    std::uint8_t* row(std::int32_t y) { return pixels.get() + static_cast<std::size_t>(y) * rowBytes(); }
};

// Why a picture could not be decoded: an exit status and the reason, a text
// that follows "bmpgrid: 'NAME' " in the one error line.
struct DecodeError {
    int status = 0;
    std::string reason;  // empty: the line has been printed already (a failed write)
};

// Largest picture the tool decodes: the slicer's input must be a BMP whose
// sizes fit 32 bits anyway.
constexpr std::uint64_t kMaxPixels = 0x7FFFFFFFu / 4;

// The most pixels a decoded picture may have unless --max-pixels says
// otherwise: one gigapixel, more than a person slicing large photographs
// meets, and far more than a header of a few bytes honestly describes.
// The formats the tool reads and writes.
enum class PictureFormat { kBmp, kPng, kJpeg };

constexpr int kDefaultQuality = 90;  // JPEG quality, 1 to 100

constexpr std::uint64_t kDefaultMaxPixels = 1000000000;

// Whether a picture of width x rows, as its header claims, may be decoded:
// at most `maxPixels` (0: no limit of the user's) and at most kMaxPixels.
// Checked before anything is allocated or written for it, since a header
// of a few bytes may claim any size. False with *error filled when not.
bool pixelsAllowed(std::uint64_t width, std::uint64_t rows, std::uint64_t maxPixels, DecodeError* error);

}  // namespace cli

#endif
