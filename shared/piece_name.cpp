/*
 * Joins prefix and indices into a file name, adding no folder separator.
 */
#include "piece_name.h"

#include <cstdio>

namespace bmpgrid {

void pieceName(NameBuffer& name, const char* prefix, int row, int column) {
    std::snprintf(name, sizeof name, "%spiece_%d_%d.bmp", prefix, row, column);
}

}  // namespace bmpgrid
