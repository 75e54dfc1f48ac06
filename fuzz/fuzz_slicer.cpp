// Fuzzes the slicer on an arbitrary source file.
// Input: one byte of columns, one of rows (both signed, so 0 and negative
// counts are reached too), then the source file itself.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "tessivo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int columns = static_cast<std::int8_t>(data[0]);
    const int rows = static_cast<std::int8_t>(data[1]);
    const fuzzing::Scratch scratch;
    const std::string& dir = scratch.path;
    fuzzing::writeBytes(dir + "/source.bmp", data + 2, size - 2);

    const int result = Parvex(fuzzing::widen(dir + "/source.bmp").c_str(), columns, rows,
                              fuzzing::widen(dir).c_str());
    if (result != 999 && (result < 1 || result > 5)) std::abort();  // a result no caller knows
    return 0;
}
