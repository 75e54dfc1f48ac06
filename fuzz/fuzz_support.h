// What both fuzz targets share: a scratch folder of its own for each input,
// and turning raw bytes into files and UTF-16 paths.
#ifndef BMPGRID_FUZZ_SUPPORT_H
#define BMPGRID_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bmpgrid_wchar.h"

namespace fuzzing {

using WideString = std::basic_string<bmpgrid_wchar_t>;

// A new folder for one input, made under $TMPDIR when it is set, else under
// /dev/shm where there is one, else the temporary folder; removed with all in it
// when the object goes away, so that a long run leaves nothing behind.
struct Scratch {
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path;
};

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
WideString widen(const std::string& ascii);

}  // namespace fuzzing

#endif
