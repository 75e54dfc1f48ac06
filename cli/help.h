#ifndef BMPGRID_CLI_HELP_H
#define BMPGRID_CLI_HELP_H

#include <string>

namespace cli {

// The help text of a command ("" for the tool itself), or null for a
// command that does not exist.
const char* helpText(const std::string& command);

}  // namespace cli

#endif
