#include "sample_picture.h"

#include <vector>

#include "heap.h"
#include "image_write.h"
#include "stride.h"

namespace cli {
namespace {

struct Rgb {
    unsigned char r, g, b;
};

// The picture as seen, row 0 at the top.
Rgb colourAt(int x, int y) {
    // The "F": a stem and two arms of unequal length.
    const bool stem = x >= 24 && x < 44 && y >= 24 && y < 128;
    const bool topArm = x >= 24 && x < 104 && y >= 24 && y < 44;
    const bool middleArm = x >= 24 && x < 84 && y >= 66 && y < 84;
    if (stem || topArm || middleArm) return {250, 220, 0};
    const int dx = x - 180, dy = y - 48;
    if (dx * dx + dy * dy < 28 * 28) return {220, 0, 200};
    if (y >= 140) return ((x / 10 + y / 10) % 2) ? Rgb{20, 20, 20} : Rgb{235, 235, 235};
    return {static_cast<unsigned char>(255 - x), static_cast<unsigned char>(y * 3 / 2),
            static_cast<unsigned char>(40 + x * 3 / 4)};
}

}  // namespace

bool writeSamplePicture(const std::string& path) {
    bmpgrid::BmpInfoHeader info;
    info.biSize = 40;
    info.biWidth = kSampleWidth;
    info.biHeight = kSampleHeight;  // positive: the first stored row is the bottom line
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biXPelsPerMeter = 2835;
    info.biYPelsPerMeter = 2835;

    const auto rowBytes = static_cast<std::size_t>(bmpgrid::stride(kSampleWidth, 24));
    std::vector<unsigned char> pixels(rowBytes * kSampleHeight, 0);
    for (int stored = 0; stored < kSampleHeight; ++stored) {
        const int y = kSampleHeight - 1 - stored;
        unsigned char* row = pixels.data() + static_cast<std::size_t>(stored) * rowBytes;
        for (int x = 0; x < kSampleWidth; ++x) {
            const Rgb c = colourAt(x, y);
            // BMP stores each pixel as blue, green, red.
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }

    bmpgrid::FileHandle file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = bmpgrid::writeImage(file.get(), info, kSampleWidth, kSampleHeight, pixels.data());
    return bmpgrid::closeChecked(file) && written;
}

}  // namespace cli
