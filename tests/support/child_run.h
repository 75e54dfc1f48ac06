// POSIX-only test help: a library call run in a child process of its own, for
// calls made under limits (file size, open files, address space) that must
// not bind the test program, and for calls that might block.
#ifndef BMPGRID_TESTS_CHILD_RUN_H
#define BMPGRID_TESTS_CHILD_RUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace fixture {

// What a call did in its child process.
struct ChildRun {
    bool finished = false;  // false: it died, or the alarm ended it
    int result = 0;
    std::string out;
    std::string err;
    long peakKiB = 0;  // the child's peak resident size
};

// Runs `prepare` and then `call` in a child process whose standard output
// and error go to files, and which an alarm ends after `seconds`: a call
// that blocks fails the test instead of hanging the suite.
ChildRun inChild(const std::function<int()>& call, const std::function<void()>& prepare = {},
                 unsigned seconds = 30);

// The permission bits of `path` (a failed test when it cannot be read).
mode_t permissions(const std::string& path);

// True when `path` is a symbolic link itself.
bool isSymlink(const std::string& path);

// True when the program runs under valgrind, which keeps descriptors and
// address space of its own that such limits would take from it.
bool underValgrind();

// Files may grow to `bytes` at most, and writing past that fails with EFBIG
// instead of killing the process.
void limitFileSize(rlim_t bytes);

}  // namespace fixture

#endif
