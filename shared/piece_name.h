// Piece file names: the directory prefix exactly as given, then
// piece_<row>_<column>.bmp with decimal indices counted from 0.
#ifndef BMPGRID_SHARED_PIECE_NAME_H
#define BMPGRID_SHARED_PIECE_NAME_H

#include <cstddef>

namespace bmpgrid {

// The fixed buffers of a call: the narrow directory and one file name.
constexpr std::size_t kDirBufferSize = 512;
constexpr std::size_t kNameBufferSize = 1024;

using NameBuffer = char[kNameBufferSize];

// The longest name: a prefix filling the directory buffer, "piece_", two
// indices of 10 digits, an underscore and ".bmp". Every prefix that fits its
// buffer thus gives names that fit theirs, and no name is ever cut short.
static_assert(kDirBufferSize - 1 + 6 + 10 + 1 + 10 + 4 < kNameBufferSize,
              "piece names must fit their buffer whatever the directory");

// Formats the name of piece (row, column) into `name`; `prefix` is at most
// kDirBufferSize - 1 bytes long and the indices are not negative.
void pieceName(NameBuffer& name, const char* prefix, int row, int column);

}  // namespace bmpgrid

#endif
