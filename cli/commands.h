// The tool's commands. Each returns the process exit status (exit_status.h).
#ifndef BMPGRID_CLI_COMMANDS_H
#define BMPGRID_CLI_COMMANDS_H

#include <string>
#include <vector>

#include "exit_status.h"
#include "options.h"
#include "run.h"

namespace cli {

int runSlice(const SliceOptions& options);
int runJoin(const JoinOptions& options);
int runDemo(const Args& operands);

// A library result as an exit status: 999 is success, 1 to 5 stay.
int exitStatus(int libraryResult);

// Prints "bmpgrid: <message> (see 'bmpgrid COMMAND --help')" on standard error:
// one line, like every other failure.
int usageError(const std::string& command, const std::string& message);

// A whole argument as a number, nothing after it; parseInt() also needs it
// to fit an int.
bool parseNumber(const std::string& text, long long* value);
bool parseInt(const std::string& text, int* value);

// An argument that starts with '-' and is not a number such as a negative
// count or tilt.
bool isOption(const std::string& arg);

}  // namespace cli

#endif
