// The tool's commands. Each returns the process exit status: 0 for success,
// 2 for a usage error, otherwise the library's own result (1 to 5).
#ifndef BMPGRID_CLI_COMMANDS_H
#define BMPGRID_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// The whole tool on its arguments (UTF-8, without the program name); the
// platform's entry point (entry_posix.cpp, entry_win32.cpp) calls it.
int runTool(const Args& all);

int runSlice(const Args& args);
int runJoin(const Args& args);
int runDemo(const Args& args);

// A library result as an exit status: 999 is success.
int exitStatus(int libraryResult);

// Prints "bmpgrid: <message>" and a pointer to the help on standard error.
int usageError(const std::string& command, const std::string& message);

// A whole argument as an int, nothing before or after it.
bool parseInt(const std::string& text, int* value);

}  // namespace cli

#endif
