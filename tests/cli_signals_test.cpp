// Signals: one ignored when the tool starts (nohup) stays ignored, and an
// interrupt leaves none of the temporary files that the libraries write
// beside their pieces and outputs.
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/spawn_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

#ifndef _WIN32
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : listDir(folder))
        if (endsWith(name, ".tmp")) found.push_back(name);
    return found;
}
#endif

TEST(CliSignals, AHangupIgnoredAtStartStaysIgnored) {
#ifdef _WIN32
    GTEST_SKIP() << "no SIGHUP on Windows";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({120, 120, 8}));  // a palette: decoded into a temporary file first
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = spawnTool({"slice", "src.bmp", "60", "60", "p"}, dir.path, [&] {
        signal(SIGHUP, SIG_IGN);  // as nohup starts it
        if (dup2(out[1], 1) < 0) _exit(127);
        close(out[0]);
        close(out[1]);
    });
    close(out[1]);
    // 3600 lines "Written: ..." fill the pipe, which is not read yet: once
    // it is full the tool waits in the middle of slicing, its handlers set.
    for (int pending = 0; pending < 60000;) {
        usleep(2000);
        ASSERT_EQ(ioctl(out[0], FIONREAD, &pending), 0);
    }
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    char buffer[65536];
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    const int wstatus = waitTool(pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(listDir(dir / "p").size(), 3600u);
#endif
}

#ifndef _WIN32
struct InterruptCase {
    const char* name;
    std::vector<std::string> args;
    const char* writes;  // the folder the library writes its temporary files into
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class CliInterrupt : public testing::TestWithParam<InterruptCase> {};

// The tool is stopped by SIGTERM as soon as a temporary file of the
// library's shows; whatever it had begun must be gone after it.
TEST_P(CliInterrupt, LeavesNoTemporaryFile) {
    const InterruptCase& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({1800, 1600, 24}));
    const pid_t sliced = spawnTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path, [] {});
    ASSERT_EQ(waitTool(sliced), 0);
    makeDir(dir / "j");
    int caught = 0;
    for (int trial = 0; trial < 10 && caught < 3; ++trial) {
        const pid_t pid = spawnTool(tc.args, dir.path, [] {
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull < 0 || dup2(devNull, 1) < 0) _exit(127);
        });
        bool seen = false;
        for (int wstatus = 0; !seen && waitpid(pid, &wstatus, WNOHANG) == 0;) seen = !temporaries(dir / tc.writes).empty();
        if (seen) {
            kill(pid, SIGTERM);
            const int wstatus = waitTool(pid);
            if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) ++caught;
        }
        EXPECT_EQ(temporaries(dir / tc.writes), std::vector<std::string>{}) << "trial " << trial;
    }
    // A machine too fast to see the file at all tests nothing.
    if (caught == 0) GTEST_SKIP() << "no temporary file was seen while the tool ran";
}

INSTANTIATE_TEST_SUITE_P(Table, CliInterrupt,
                         testing::Values(InterruptCase{"bmpJoin", {"join", "p", "j/joined.bmp"}, "j"},
                                         InterruptCase{"slice", {"slice", "src.bmp", "2", "2", "p"}, "p"}),
                         [](const testing::TestParamInfo<InterruptCase>& p) { return p.param.name; });
#endif

}  // namespace
