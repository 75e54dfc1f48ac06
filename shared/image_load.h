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

// The rows an image's headers describe.
struct PixelLayout {
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t stride = 0;
    std::uint32_t size = 0;  // stride x rows
};

// The checks every load makes on the headers before it reads a row, in this
// order: a width above 0 (badWidth), at least one row (noRows), a size
// within the format's 32-bit fields (tooLarge). Fills *layout when they pass. Whatever reads pixels
// goes through here, so that every reader refuses the same images.
LoadStatus checkLayout(const BmpHeaders& headers, PixelLayout* layout);

// Moves a stream that stands just past the headers (as loadHeaders leaves
// it) to bfOffBits. shortPixels when the offset lies inside the headers or
// cannot be reached.
LoadStatus seekPixels(std::FILE* file, const BmpHeaders& headers);

// Allocates stride x rows bytes, seeks to bfOffBits and reads the rows as one
// request. On any failure nothing is left allocated and *image is untouched.
LoadStatus loadPixels(std::FILE* file, const BmpHeaders& headers, PixelImage* image);

// The start of every load of a file by name: open "rb" (a regular file
// only), headers, format checks. On success *file is open just past the
// headers.
LoadStatus openImage(const char* path, FileHandle* file, BmpHeaders* headers);

// The whole-image load: openImage, pixels, close.
LoadStatus loadImage(const char* path, PixelImage* image);

}  // namespace bmpgrid

#endif
