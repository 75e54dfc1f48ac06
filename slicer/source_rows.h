// The slicer's source: its headers checked, its rows read a block at a
// time, front to back, never held whole.
#ifndef TESSIVO_SOURCE_ROWS_H
#define TESSIVO_SOURCE_ROWS_H

#include <cstddef>
#include <cstdint>

#include "image_load.h"

namespace tessivo {

struct SourceRows {
    bmpgrid::FileHandle file;
    bmpgrid::BmpInfoHeader info;  // as read, the template of every piece
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::size_t stride = 0;
    std::size_t bytesPerPixel = 0;
    std::uint64_t pixelsAt = 0;  // bfOffBits
    std::uint64_t position = 0;  // where the stream stands
};

// Opens and checks the source in the order its faults are reported, ending
// with the check that the file holds every pixel row (its size says so, so
// a short source is refused before any piece exists). Returns 999, or the
// slicer's result after its error line (none for a source that cannot be
// opened).
int openSource(const char* path, int columns, int rows, SourceRows* source);

// Reads bytes [first, first + count) of each of `rowCount` rows from row
// `row` on, packed one after the other into `to`. Whole rows are one read;
// a part of each row, one read a row. False when the file has fewer bytes
// than its size said (it was cut short meanwhile).
bool readRows(SourceRows& source, std::int64_t row, std::size_t rowCount, std::size_t first, std::size_t count,
              unsigned char* to);

}  // namespace tessivo

#endif
