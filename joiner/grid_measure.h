#ifndef MOSAREL_GRID_MEASURE_H
#define MOSAREL_GRID_MEASURE_H

#include <cstdint>
#include <memory>

#include "bmp_layout.h"
#include "heap.h"

namespace mosarel {

// The grid as learnt from its first row and first column: the width of
// every column, the height of every row, and the cell origins they add up
// to. Origins and totals are 64-bit so that no sum of piece sizes overflows.
struct GridMeasures {
    std::unique_ptr<std::int32_t[], bmpgrid::FreeDeleter> colWidth;
    std::unique_ptr<std::int32_t[], bmpgrid::FreeDeleter> rowHeight;
    std::unique_ptr<std::int64_t[], bmpgrid::FreeDeleter> colX;
    std::unique_ptr<std::int64_t[], bmpgrid::FreeDeleter> rowY;
    std::int64_t totalW = 0;
    std::int64_t totalH = 0;
    std::uint16_t depth = 0;        // bit count of piece_0_0
    bmpgrid::BmpInfoHeader tmpl;    // info header of piece_0_0
};

// Reads every piece of row 0 (column widths; piece_0_0 also gives the height
// of row 0, the depth and the template) and of column 0 below it (row
// heights). Returns 999, or 1 after the error line.
int measureGrid(const char* prefix, int columns, int rows, GridMeasures* grid);

}  // namespace mosarel

#endif
