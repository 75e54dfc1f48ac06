// The straight join: pieces edge to edge, written band by band (one row of
// cells at a time, a block of rows at a time) straight from the pieces into
// the output, with no canvas.
#ifndef MOSAREL_STRAIGHT_JOIN_H
#define MOSAREL_STRAIGHT_JOIN_H

#include "bmpgrid_wchar.h"
#include "grid_measure.h"

namespace mosarel {

// Joins the grid measured in `grid` into the output. Every piece is checked
// (readable, whole, the grid's depth, within its cell) before its row of
// cells is written, and its line printed in row-major order; the first
// failure ends the call with its line, and an output that existed is left
// as it was. Returns 999, or 1.
int joinStraight(const char* prefix, int columns, int rows, const GridMeasures& grid,
                 const bmpgrid_wchar_t* outputPath);

}  // namespace mosarel

#endif
