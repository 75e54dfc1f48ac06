// Starting the command-line tool as a child process that a test controls:
// its descriptors, limits and signals. POSIX only; the tests that need it
// skip on Windows.
#ifndef BMPGRID_TESTS_SPAWN_TOOL_H
#define BMPGRID_TESTS_SPAWN_TOOL_H

#ifndef _WIN32

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace fixture {

// Forks; in the child runs `prepare` (set up descriptors, limits...), moves
// into `cwd` and starts bmpgrid with `args`, through the build's emulator if
// it has one. Returns the child's process id to the parent.
pid_t spawnTool(const std::vector<std::string>& args, const std::string& cwd, const std::function<void()>& prepare);

// The child's half of spawnTool(): moves into `cwd` and replaces the process
// with bmpgrid. Never returns (exit status 127 if bmpgrid cannot start).
[[noreturn]] void execTool(const std::vector<std::string>& args, const std::string& cwd);

// Waits for a child and returns its wait status.
int waitTool(pid_t pid);

}  // namespace fixture

#endif
#endif
