/*
 * Runs a call in a forked child and brings back its output, result and peak memory through scratch
 * files and the wait status. Limits set in the child end with it. The parent reads the files only
 * after the wait, when the child has stopped writing.
 */
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

#include <gtest/gtest.h>

#include "bmp_fixture.h"
#include "test_env.h"

namespace fixture {

namespace {

std::string text(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

ChildRun inChild(const std::function<int()>& call, const std::function<void()>& prepare, unsigned seconds) {
    ScratchDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err", resultPath = capture / "result";
    std::fflush(nullptr);  // nothing buffered here may be written twice
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before `prepare`, which may take away the right to.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int file = open(resultPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // From here the call's output lands in the files. Any nonzero exit code leaves finished
        // false in the parent.
        if (out < 0 || err < 0 || file < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        // The default action of the alarm signal kills the child, which WIFEXITED then reports as
        // no normal exit.
        alarm(seconds);
        if (prepare) prepare();
        const int result = call();
        // _exit skips the flushing of stdio buffers, so text still held there would be lost.
        std::fflush(nullptr);
        // The result goes through a file: an exit status holds 8 bits.
        const std::string digits = std::to_string(result);
        if (write(file, digits.data(), digits.size()) != ssize_t(digits.size())) _exit(126);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, where getrusage would mix in earlier ones.
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.peakKiB = usage.ru_maxrss;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A child that died may have left the result file empty, and stoi would throw on that.
    if (run.finished) run.result = std::stoi(text(resultPath));
    run.out = text(outPath);
    run.err = text(errPath);
    return run;
}

mode_t permissions(const std::string& path) {
    // The mask keeps the set-user, set-group and sticky bits along with the nine access bits.
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool isSymlink(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself; stat would follow it to its target.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool underValgrind() {
#if defined(RUNNING_ON_VALGRIND)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

void limitFileSize(rlim_t bytes) {
    // Ignoring the signal must come first, as its default action ends the process at the limit.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {bytes, bytes};
    // Exits the calling process on failure, so this belongs in the prepare step of a child.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
}

}  // namespace fixture
