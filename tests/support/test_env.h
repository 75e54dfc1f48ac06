// What the library tests need around a call: a scratch directory, UTF-16
// paths, and the text a call printed.
#ifndef BMPGRID_TESTS_TEST_ENV_H
#define BMPGRID_TESTS_TEST_ENV_H

#include <functional>
#include <string>
#include <vector>

#include "bmpgrid_wchar.h"

namespace fixture {

// The libraries' path type: char16_t, or wchar_t on Windows.
using WideString = std::basic_string<bmpgrid_wchar_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away. Paths are UTF-8 text.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Makes `path` the current directory for the object's lifetime.
struct InDirectory {
    explicit InDirectory(const std::string& path);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    std::string previous;
};

// Points the temporary files of this process, and of the programs it
// starts, into `path` while the object lives; afterwards the variables are
// as they were, so that the tests that follow in the same process use the
// system's folder again.
struct TemporaryFolder {
    explicit TemporaryFolder(const std::string& path);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    struct Saved {
        std::string name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved;
};

// Every entry of a directory, sorted.
std::vector<std::string> listDir(const std::string& path);
void makeDir(const std::string& path);

// UTF-8 to UTF-16, for ASCII and any valid UTF-8 the tests use.
WideString wide(const std::string& utf8);

struct Printed {
    std::string out;
    std::string err;
};

// Runs `call` and returns what it printed on standard output and error.
Printed capture(const std::function<void()>& call);

// Whether the tool's standard error reports one failure: one line, or a
// library's "Error: " line followed by the tool's "bmpgrid: cannot ..." line
// that names the user's file and why.
bool oneFailure(const std::string& err);

}  // namespace fixture

#endif
