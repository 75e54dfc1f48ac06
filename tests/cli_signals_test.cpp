// Signals: one ignored when the tool starts (nohup) stays ignored; an
// interrupt, a broken pipe or the limit on file sizes leaves none of the
// temporary files that the tool and the libraries write, and removes no
// other process's; and a join still being written is its writer's, which
// another join neither names nor removes.
#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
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
    // Top-down, so that the slicer writes straight into OUTDIR.
    writeFile(dir / "src.bmp", makeBmp({1800, 1600, 24, true}));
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


#ifndef _WIN32
// Where sliceManyPieces() puts its pieces: a long name makes long
// "Placed:" lines.
const std::string kPieces(200, 'p');

// A join onto `output` whose "Placed:" lines fill a pipe nobody reads yet,
// so that it waits halfway with its partial files open: the pipe is made
// as small as the system allows (a page), and the lines of 576 pieces, of
// some 250 bytes each, fill that and the tool's own pipe from the joiner
// (64 KiB) when about half of them are placed.
struct WaitingJoin {
    // Waits until dir/j holds `files` entries, or 10 seconds have passed.
    WaitingJoin(const ScratchDir& dir, const std::string& output, std::size_t files) {
        if (pipe(lines) != 0) return;
        const int size = fcntl(lines[1], F_SETPIPE_SZ, 4096);
        if (size <= 0) return;
        pid = spawnTool({"join", kPieces, output}, dir.path, [&] {
            if (dup2(lines[1], 1) < 0) _exit(127);
            close(lines[0]);
            close(lines[1]);
        });
        close(lines[1]);
        for (int pending = 0, wstatus = 0; pending < size - 300;) {
            usleep(2000);
            if (ioctl(lines[0], FIONREAD, &pending) != 0 || waitpid(pid, &wstatus, WNOHANG) != 0) return;
        }
        for (int tries = 0; listDir(dir / "j").size() < files; ++tries) {
            if (tries == 5000) return;
            usleep(2000);
        }
        waiting = true;
    }
    ~WaitingJoin() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            finish();
        }
    }
    // Lets it go on to its end; returns its wait status.
    int finish() {
        char buffer[65536];
        while (read(lines[0], buffer, sizeof buffer) > 0) {
        }
        close(lines[0]);
        ended = true;
        return waitTool(pid);
    }
    int lines[2] = {-1, -1};
    pid_t pid = -1;
    bool waiting = false;
    bool ended = false;
};

void sliceManyPieces(const ScratchDir& dir) {
    // Top-down: its pieces are named by their stored rows, and the joiner
    // reads them as they are, under their own long names.
    writeFile(dir / "src.bmp", makeBmp({240, 240, 24, true}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "24", "24", kPieces}, dir.path).status, 0);
    makeDir(dir / "j");
}

// The one name in `now` that is not in `before`.
std::string added(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    for (const std::string& name : now)
        if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    return std::string();
}

// Two joins onto one OUTPUT, the second begun after the first: an interrupt
// of the first removes its own partial file, not the second's, which then
// finishes its picture.
TEST(CliInterruptTwoJoins, TheOtherJoinsPartialFileStaysAndItFinishes) {
    ScratchDir dir;
    sliceManyPieces(dir);
    WaitingJoin first(dir, "j/joined.bmp", 1);
    ASSERT_TRUE(first.waiting);
    const std::vector<std::string> firsts = listDir(dir / "j");
    ASSERT_EQ(firsts.size(), 1u);
    WaitingJoin second(dir, "j/joined.bmp", 2);
    ASSERT_TRUE(second.waiting);
    const std::string seconds = added(firsts, listDir(dir / "j"));
    ASSERT_NE(seconds, "");

    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    const int wstatus = first.finish();
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM);
    EXPECT_EQ(listDir(dir / "j"), std::vector<std::string>{seconds}) << "the interrupt removed another join's file";

    const int other = second.finish();
    ASSERT_TRUE(WIFEXITED(other)) << "signal " << WTERMSIG(other);
    EXPECT_EQ(WEXITSTATUS(other), 0);
    EXPECT_EQ(listDir(dir / "j"), std::vector<std::string>{"joined.bmp"});
    EXPECT_EQ(readFile(dir / "j/joined.bmp"), readFile(dir / "src.bmp"));
}

// The partial files of a join that is still running are its own: the next
// join onto that OUTPUT names only what killed joins left. A PNG join has
// three at that moment: its joined BMP, the joiner's file that is to
// replace it, and the PNG's own, not written yet.
class CliLivePartialFiles : public testing::TestWithParam<const char*> {};

TEST_P(CliLivePartialFiles, AreNotNamedAsLeftBehind) {
    ScratchDir dir;
    sliceManyPieces(dir);
    const std::string name = std::string("joined") + GetParam();
    const std::size_t liveFiles = std::string(GetParam()) == ".bmp" ? 1 : 3;
    WaitingJoin live(dir, "j/" + name, liveFiles);
    ASSERT_TRUE(live.waiting);
    ASSERT_EQ(listDir(dir / "j").size(), liveFiles);
    const std::string stale = name + ".bmpgrid-partial-0123456789ab.tmp";
    writeFile(dir / ("j/" + stale), Bytes(5, 'x'));

    const ToolRun run = runTool({"join", "-q", kPieces, "j/" + name}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "bmpgrid: warning: 1 partial file left beside 'j/" + name + "' by a join that never finished (5 "
                       "bytes): 'j/" + stale + "'; remove it once no other join onto it is running\n");
    EXPECT_EQ(listDir(dir / "j").size(), liveFiles + 2);  // and the picture and the stale one

    // And once the live join has finished its picture, nothing of it is left.
    const int wstatus = live.finish();
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(listDir(dir / "j"), (std::vector<std::string>{name, stale}));
}

const char* const kLiveOutputs[] = {
    ".bmp",
#ifdef BMPGRID_IMAGE_CODECS
    ".png",
#endif
};

INSTANTIATE_TEST_SUITE_P(Formats, CliLivePartialFiles, testing::ValuesIn(kLiveOutputs),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param + 1); });

// Output to a pipe whose reader goes away (join ... - | head) ends the join
// by SIGPIPE, without a word, and the private copy of the picture in the
// temporary folder goes with it.
TEST(CliBrokenPipe, EndsTheJoinQuietlyAndLeavesNothing) {
    ScratchDir dir;
    makeDir(dir / "tmp");
    const TemporaryFolder useIt(dir / "tmp");
    writeFile(dir / "src.bmp", makeBmp({600, 600, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string errors = dir / "errors.txt";
    const pid_t pid = spawnTool({"join", "-q", "p", "-"}, dir.path, [&] {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        signal(SIGPIPE, SIG_DFL);
        if (err < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
        close(out[0]);
        close(out[1]);
    });
    close(out[1]);
    char head[1000];
    ASSERT_GT(read(out[0], head, sizeof head), 0);
    close(out[0]);  // as head does once it has its lines
    const int wstatus = waitTool(pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGPIPE);
    EXPECT_EQ(readFile(errors), Bytes{});
    EXPECT_EQ(listDir(dir / "tmp"), std::vector<std::string>{});
}

// A join that meets the limit on file sizes (ulimit -f) ends by SIGXFSZ
// after one line that says why; the old picture stays whole and no partial
// file is left beside it, whatever the format.
class CliFileSizeLimit : public testing::TestWithParam<const char*> {};

TEST_P(CliFileSizeLimit, EndsTheJoinAndLeavesTheOldPictureWhole) {
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({600, 600, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path).status, 0);
    makeDir(dir / "j");
    const std::string name = std::string("out") + GetParam();
    writeFile(dir / ("j/" + name), Bytes{'o', 'l', 'd'});
    const std::string errors = dir / "errors.txt";
    const pid_t pid = spawnTool({"join", "-q", "p", "j/" + name}, dir.path, [&] {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(127);
        signal(SIGXFSZ, SIG_DFL);
        const struct rlimit limit = {200000, 200000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    });
    const int wstatus = waitTool(pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exit status " << WEXITSTATUS(wstatus);
    EXPECT_EQ(WTERMSIG(wstatus), SIGXFSZ);
    const Bytes said = readFile(errors);
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "bmpgrid: a file reached the limit on file sizes (ulimit -f); stopped\n");
    EXPECT_EQ(listDir(dir / "j"), std::vector<std::string>{name});
    EXPECT_EQ(readFile(dir / ("j/" + name)), (Bytes{'o', 'l', 'd'}));
}

const char* const kLimitedOutputs[] = {
    ".bmp",
#ifdef BMPGRID_IMAGE_CODECS
    ".png",
#endif
};

INSTANTIATE_TEST_SUITE_P(Formats, CliFileSizeLimit, testing::ValuesIn(kLimitedOutputs),
                         [](const testing::TestParamInfo<const char*>& p) { return std::string(p.param + 1); });
#endif

}  // namespace
