// Loading a whole BMP image: its two headers and every pixel row, exactly in
// the order the file stores them (no row is flipped).
#ifndef BMPGRID_SHARED_IMAGE_LOAD_H
#define BMPGRID_SHARED_IMAGE_LOAD_H

#include <cstdint>
#include <cstdio>

#include "bmp_layout.h"
#include "heap.h"

namespace bmpgrid {

// A whole image in memory: rows of `stride` bytes, row 0 being the first row
// in the file. When biHeight is positive that is the bottom line of the
// picture, when negative the top line.
struct PixelImage {
    HeapBytes pixels;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t stride = 0;
    std::uint16_t bitCount = 0;
    BmpInfoHeader info;  // the info header as read, for use as a template
};

enum class LoadStatus {
    ok,
    cannotOpen,
    shortHeaders,  // a header record could not be read whole
    notBmp,        // bfType is not 'BM'
    compressed,    // biCompression is not 0
    badWidth,      // biWidth is 0 or negative
    noRows,        // biHeight is 0
    tooLarge,      // the pixel size does not fit the format's 32-bit fields
    outOfMemory,
    shortPixels,   // the rows could not be read whole from bfOffBits on
};

// Reads the 14-byte file header and the 40-byte info header from the start
// of an open file, each as one item. False on a short read.
bool loadHeaders(std::FILE* file, BmpHeaders* headers);

// The format checks every load makes, in this order: magic, compression.
LoadStatus checkFormat(const BmpHeaders& headers);

// Allocates stride x rows bytes, seeks to bfOffBits and reads the rows as one
// request. On any failure nothing is left allocated and *image is untouched.
LoadStatus loadPixels(std::FILE* file, const BmpHeaders& headers, PixelImage* image);

// The whole-image load: open "rb" (a regular file only), headers, format
// checks, pixels, close.
LoadStatus loadImage(const char* path, PixelImage* image);

}  // namespace bmpgrid

#endif
