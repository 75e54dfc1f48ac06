#include "row_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "open_input.h"

namespace mosarel {

using namespace bmpgrid;

namespace {

// Room after the last slot, so that a 3-byte pixel of any row may be
// fetched as 4 bytes.
constexpr std::size_t kSlackBytes = 4;

std::int64_t turnBase(std::int64_t row, std::int32_t slots) { return row - row % slots; }

unsigned char* slotOf(const RowWindow& w, std::int64_t row, std::size_t stride) {
    return w.block.get() + static_cast<std::size_t>(row % w.slots) * stride;
}

// Reads rows a to b, whose slots follow one another, with one request: the
// piece stores them in that order, or, reversed, the other way round, and
// then they are turned round in place.
bool readSegment(PieceRows& piece, bool reversed, std::int32_t a, std::int32_t b, RowWindow& w) {
    const auto stride = static_cast<std::size_t>(piece.layout.stride);
    const auto count = static_cast<std::size_t>(b - a + 1);
    const std::int64_t stored = reversed ? piece.layout.rows - 1 - b : a;
    unsigned char* to = slotOf(w, a, stride);
    if (!readInputAt(piece.file.get(), &piece.position, piece.pixelsAt + static_cast<std::uint64_t>(stored) * stride,
                     to, count * stride))
        return false;
    if (reversed)
        for (unsigned char *top = to, *bottom = to + (count - 1) * stride; top < bottom; top += stride, bottom -= stride)
            std::swap_ranges(top, top + stride, bottom);
    return true;
}

bool readRange(PieceRows& piece, bool reversed, std::int32_t a, std::int32_t b, RowWindow& w) {
    while (a <= b) {
        const auto end = static_cast<std::int32_t>(std::min<std::int64_t>(b, turnBase(a, w.slots) + w.slots - 1));
        if (!readSegment(piece, reversed, a, end, w)) return false;
        a = end + 1;
    }
    return true;
}

// A block of `slots` rows with the rows of `w` from `keepFirst` to
// `keepLast` moved into it.
bool grow(RowWindow& w, std::int32_t slots, std::size_t stride, std::int32_t keepFirst, std::int32_t keepLast) {
    const std::size_t bytes = static_cast<std::size_t>(slots) * stride + kSlackBytes;
    HeapBytes block(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!block) return false;
    std::memset(block.get() + bytes - kSlackBytes, 0, kSlackBytes);
    for (std::int64_t r = keepFirst; r <= keepLast; ++r)
        std::memcpy(block.get() + static_cast<std::size_t>(r % slots) * stride, slotOf(w, r, stride), stride);
    w.block = std::move(block);
    w.blockBytes = bytes;
    w.slots = slots;
    return true;
}

}  // namespace

WindowStatus holdRows(PieceRows& piece, bool reversed, std::int32_t low, std::int32_t high,
                      std::int32_t slotsWanted, RowWindow* window) {
    RowWindow& w = *window;
    const auto stride = static_cast<std::size_t>(piece.layout.stride);
    if (w.count == 0) {
        // An empty window, or one whose rows are all given up: as many of
        // this piece's rows as its block has room for.
        w.slots = w.block && w.blockBytes > kSlackBytes
                      ? static_cast<std::int32_t>(std::min<std::size_t>((w.blockBytes - kSlackBytes) / stride,
                                                                        std::size_t(piece.layout.rows)))
                      : 0;
    }
    const std::int32_t keepFirst = std::max(low, w.first);
    const std::int32_t keepLast = w.count == 0 ? keepFirst - 1 : std::min(high, w.first + w.count - 1);
    const std::int32_t need = high - low + 1;
    if (need > w.slots) {
        const std::int32_t slots = std::min(std::max(need, slotsWanted), piece.layout.rows);
        if (!grow(w, std::max(slots, need), stride, keepFirst, keepLast)) return WindowStatus::outOfMemory;
    }
    const bool ok = keepFirst > keepLast
                        ? readRange(piece, reversed, low, high, w)
                        : readRange(piece, reversed, low, keepFirst - 1, w) &&
                              readRange(piece, reversed, keepLast + 1, high, w);
    w.first = low;
    w.count = ok ? need : 0;
    return ok ? WindowStatus::ok : WindowStatus::cannotRead;
}

HeldRows heldRows(const RowWindow& window, std::int32_t stride) {
    return HeldRows{window.block.get(), stride, window.slots, window.blockBytes};
}

}  // namespace mosarel
