// Running the tool on POSIX systems: a child whose standard streams go to
// files, started through the emulator of a cross build if there is one.
#include "run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bmp_fixture.h"
#include "spawn_tool.h"
#include "test_env.h"

namespace fixture {

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
    ScratchDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    const pid_t pid = spawnTool(args, cwd, [&] {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    });
    const int wstatus = waitTool(pid);
    ToolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const Bytes out = readFile(outPath), err = readFile(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

}  // namespace fixture
