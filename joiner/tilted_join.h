// The tilted join: every piece turned by its own random angle about its
// centre on a white canvas grown by a margin. The canvas is drawn and
// written in horizontal bands; each band is drawn from the pieces whose
// turned box reaches it, in placement order, so later pieces stay over
// earlier ones, and of those only the rows it samples are held
// (tilted_bands.h).
#ifndef MOSAREL_TILTED_JOIN_H
#define MOSAREL_TILTED_JOIN_H

#include <cstdint>

#include "bmpgrid_wchar.h"
#include "grid_measure.h"

namespace mosarel {

// Joins the grid on a canvas of `canvasW` x `canvasH` (the grid grown by
// `margin` on every side). Every piece is checked and its angle drawn, one
// draw each in row-major order, and its line printed before a byte of the
// output is written. Returns 999, or 1 after the first failure's line.
int joinTilted(const char* prefix, int columns, int rows, const GridMeasures& grid, double maxTilt,
               std::int64_t margin, std::int32_t canvasW, std::int32_t canvasH, const bmpgrid_wchar_t* outputPath);

}  // namespace mosarel

#endif
