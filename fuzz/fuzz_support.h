// What both fuzz targets share: a private scratch folder per process, and
// turning raw bytes into files and UTF-16 paths.
#ifndef BMPGRID_FUZZ_SUPPORT_H
#define BMPGRID_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bmpgrid_wchar.h"

namespace fuzzing {

using WideString = std::basic_string<bmpgrid_wchar_t>;

// A folder made once per process (under /dev/shm where there is one) and
// emptied by clearScratch() after every input.
const std::string& scratchDir();
void clearScratch();

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
WideString widen(const std::string& ascii);

}  // namespace fuzzing

#endif
