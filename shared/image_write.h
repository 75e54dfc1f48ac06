// Writing BMP files from a header template.
#ifndef BMPGRID_SHARED_IMAGE_WRITE_H
#define BMPGRID_SHARED_IMAGE_WRITE_H

#include <cstdint>
#include <cstdio>

#include "bmp_layout.h"

namespace bmpgrid {

// The 54 header bytes of a file written from `tmpl`: bfOffBits 54, bfSize
// and biSizeImage from the stride of `width` at the template's bit count,
// biWidth = width, biHeight = rows with the template's row direction (its
// sign). No colour table follows, so biSize is written as 40 and the two
// colour counts as 0; every other field comes from the template. The caller
// has checked the size with imageSize().
void makeHeaders(const BmpInfoHeader& tmpl, std::int32_t width, std::int32_t rows,
                 unsigned char bytes[kHeadersSize]);

// Writes the two headers, each as one item. False when a write fails.
bool writeHeaders(std::FILE* file, const BmpInfoHeader& tmpl, std::int32_t width,
                  std::int32_t rows);

// Writes the headers and then all rows (stride x rows bytes), in requests of
// a few MiB each.
bool writeImage(std::FILE* file, const BmpInfoHeader& tmpl, std::int32_t width,
                std::int32_t rows, const unsigned char* pixels);

}  // namespace bmpgrid

#endif
