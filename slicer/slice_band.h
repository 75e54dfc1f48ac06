// Writing one row of pieces from the source rows they cut across.
#ifndef TESSIVO_SLICE_BAND_H
#define TESSIVO_SLICE_BAND_H

#include <cstddef>

#include "grid_split.h"
#include "heap.h"
#include "source_rows.h"

namespace tessivo {

// Source rows are read into a block of this size at a time (a part of a
// row at a time where one row is longer), and each piece's share of them
// goes out as one write.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// At most this many pieces are open at once. A row of more pieces is
// written in groups, each reading its own columns of the band's rows, so
// that a grid thousands of columns wide stays within the usual limit on
// open files.
constexpr int kMaxOpenPieces = 128;

// The blocks a slice works in, made once per call: `rows` of kChunkBytes
// for the source, `pieceRows` of kAssemblyBytes in which a piece's share is
// put together (its headers in front the first time).
struct ChunkBuffers {
    bmpgrid::HeapBytes rows;
    bmpgrid::HeapBytes pieceRows;
};
bool makeChunkBuffers(ChunkBuffers* buffers);

// Writes the pieces of piece row `row` (source rows `rows`), cut into
// `columns` near-equal widths, to piece names under `dir`. Each piece is
// written to a file of its own beside its name and put in place once
// complete, and its "Written" line printed, in column order. On a failure
// the pieces before the failing one in row-major order are complete and
// printed, the rest are not made, and the error line follows. Returns 999,
// or 1 after the error line.
int sliceBand(SourceRows& source, const char* dir, int row, Span rows, int columns, ChunkBuffers& buffers);

}  // namespace tessivo

#endif
