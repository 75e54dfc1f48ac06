/*
 * Learns a grid's geometry from the pieces of its first row and first column, checking their
 * headers without keeping pixels. The first piece sets the depth the later ones must match, and
 * the sizes found are then summed into cell origins. Any failure returns early, before the origins
 * are filled in.
 */
#include "grid_measure.h"

#include <cstdlib>

#include "load_piece.h"
#include "piece_name.h"
#include "report.h"

namespace mosarel {
namespace {

// Failure comes back as a null pointer rather than an exception, so the caller has to test each
// array.
template <typename T>
std::unique_ptr<T[], bmpgrid::FreeDeleter> zeroed(int count) {
    return std::unique_ptr<T[], bmpgrid::FreeDeleter>(
        static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T))));
}

}  // namespace

int measureGrid(const char* prefix, int columns, int rows, GridMeasures* grid) {
    grid->colWidth = zeroed<std::int32_t>(columns);
    grid->rowHeight = zeroed<std::int32_t>(rows);
    grid->colX = zeroed<std::int64_t>(columns);
    grid->rowY = zeroed<std::int64_t>(rows);
    if (!grid->colWidth || !grid->rowHeight || !grid->colX || !grid->rowY)
        return bmpgrid::fail(bmpgrid::kResultFailed, "Error: out of memory\n");

    bmpgrid::NameBuffer name;
    for (int c = 0; c < columns; ++c) {
        bmpgrid::pieceName(name, prefix, 0, c);
        bmpgrid::PixelImage piece;
        // grid->depth is still 0 for the first piece, which lets it choose between 24 and 32 bits;
        // after that it is the depth demanded.
        if (loadPiece(name, grid->depth, &piece) != bmpgrid::kResultDone) return bmpgrid::kResultFailed;
        grid->colWidth[c] = piece.width;
        if (c == 0) {
            grid->depth = piece.bitCount;
            grid->rowHeight[0] = piece.rows;
            grid->tmpl = piece.info;
        }
    }
    for (int r = 1; r < rows; ++r) {
        bmpgrid::pieceName(name, prefix, r, 0);
        bmpgrid::PixelImage piece;
        if (loadPiece(name, grid->depth, &piece) != bmpgrid::kResultDone) return bmpgrid::kResultFailed;
        grid->rowHeight[r] = piece.rows;
    }

    // Each origin is the total before its own size is added: widths 100, 50, 70 give origins 0,
    // 100, 150 and a total of 220. The totals are not reset here, so *grid must arrive freshly
    // constructed.
    for (int c = 0; c < columns; ++c) {
        grid->colX[c] = grid->totalW;
        grid->totalW += grid->colWidth[c];
    }
    for (int r = 0; r < rows; ++r) {
        grid->rowY[r] = grid->totalH;
        grid->totalH += grid->rowHeight[r];
    }
    return bmpgrid::kResultDone;
}

}  // namespace mosarel
