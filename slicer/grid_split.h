// Near-equal division of a length into parts.
#ifndef TESSIVO_GRID_SPLIT_H
#define TESSIVO_GRID_SPLIT_H

#include <algorithm>
#include <cstdint>

namespace tessivo {

struct Span {
    std::int32_t origin;
    std::int32_t size;
};

// Part `index` of `total` cut into `count` parts (count >= 1). The remainder
// goes one unit each to the first parts: 10 in 3 gives 4, 3, 3.
inline Span gridSpan(std::int32_t total, std::int32_t count, std::int32_t index) {
    const std::int32_t base = total / count;
    const std::int32_t extra = total % count;
    return {index * base + std::min(index, extra), base + (index < extra ? 1 : 0)};
}

}  // namespace tessivo

#endif
