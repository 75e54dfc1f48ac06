// The rows of one piece that the canvas bands drawn so far and the band
// being drawn need: a window that moves down the piece (or up it) as the
// bands do, in a block that wraps round, so that every row is read once and
// no row stays after the last band that samples it.
#ifndef MOSAREL_ROW_WINDOW_H
#define MOSAREL_ROW_WINDOW_H

#include <cstddef>
#include <cstdint>

#include "fast_paste.h"
#include "heap.h"
#include "load_piece.h"

namespace mosarel {

struct RowWindow {
    bmpgrid::HeapBytes block;
    std::size_t blockBytes = 0;  // slots x stride and a few bytes more
    std::int32_t slots = 0;      // piece row r is held at slot r mod slots
    std::int32_t first = 0;      // the rows held, as the output is ordered
    std::int32_t count = 0;
};

enum class WindowStatus { ok, cannotRead, outOfMemory };

// Makes `window` hold rows `low` to `high` of the piece, numbered in the
// output's row order (`reversed`: the piece stores them the other way
// round). Rows it holds already stay where they are and are not read
// again; rows outside the range are given up. A block too small for the
// range is replaced by one of at least `slotsWanted` slots.
WindowStatus holdRows(PieceRows& piece, bool reversed, std::int32_t low, std::int32_t high,
                      std::int32_t slotsWanted, RowWindow* window);

// The window's rows as the placement reads them.
HeldRows heldRows(const RowWindow& window, std::int32_t stride);

}  // namespace mosarel

#endif
