// Running the command-line tool as a separate process, as a person would.
#ifndef BMPGRID_TESTS_RUN_TOOL_H
#define BMPGRID_TESTS_RUN_TOOL_H

#include <string>
#include <vector>

namespace fixture {

struct ToolRun {
    int status;  // the exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs bmpgrid with `args` in the directory `cwd`, without a shell, and
// returns its exit status and everything it printed.
ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace fixture

#endif
