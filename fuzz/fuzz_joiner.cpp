// Fuzzes the joiner on an arbitrary set of piece files cut from the input.
// Input: columns (1 byte, 0 to 3), rows (1 byte, 0 to 3), maximum tilt (1
// signed byte, 0 joins straight), then for each piece in row-major order a
// 2-byte little-endian length and that many bytes of piece file. A piece
// that the input runs out before is missing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mosarel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int columns = data[0] % 4;
    const int rows = data[1] % 4;
    const int tilt = static_cast<std::int8_t>(data[2]);
    const fuzzing::Scratch scratch;
    const std::string& dir = scratch.path;

    std::size_t at = 3;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (size - at < 2) break;
            const std::size_t length = std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
            at += 2;
            const std::string name = dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
            fuzzing::writeBytes(name, data + at, length);
            at += length;
        }
    }
    // Angles come from rand(): seeding per input keeps every run repeatable.
    std::srand(static_cast<unsigned>(size));
    const int result = BMPJoin(fuzzing::widen(dir + "/").c_str(), columns, rows,
                               fuzzing::widen(dir + "/joined.bmp").c_str(), tilt);
    if (result != 999 && result != 1) std::abort();  // a result no caller knows
    return 0;
}
