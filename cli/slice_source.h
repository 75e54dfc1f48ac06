// Turning whatever picture the user names into a BMP the slicer takes.
#ifndef BMPGRID_CLI_SLICE_SOURCE_H
#define BMPGRID_CLI_SLICE_SOURCE_H

#include <string>

#include "file_bytes.h"

namespace cli {

// A BMP the slicer takes is sliced from its own bytes (*path = source);
// any other BMP, a PNG or a JPEG is decoded and written as a plain BMP into
// *temporary, which *path then names. Returns kExitOk, or prints the one
// error line and returns the exit status.
int prepareSource(const std::string& source, std::string* path, TemporaryFile* temporary);

}  // namespace cli

#endif
