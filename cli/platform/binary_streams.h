// Standard input and output carry pictures (SOURCE and OUTPUT "-"): on
// systems whose C runtime translates line ends on them they must be put in
// binary mode first. One file per platform.
#ifndef BMPGRID_CLI_BINARY_STREAMS_H
#define BMPGRID_CLI_BINARY_STREAMS_H

#include <cstdio>

namespace cli {

// Makes `stream` (stdin or stdout) pass bytes unchanged.
void makeBinary(std::FILE* stream);

}  // namespace cli

#endif
