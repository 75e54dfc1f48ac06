// The whole tool as the platform's entry point calls it.
#ifndef BMPGRID_CLI_RUN_H
#define BMPGRID_CLI_RUN_H

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

// The arguments after the program name, in UTF-8; returns the exit status.
int run(const Args& args);

}  // namespace cli

#endif
