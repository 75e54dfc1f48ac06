#include "test_env.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "test_platform.h"

namespace fixture {

namespace fs = std::filesystem;

// Paths are UTF-8 in the tests on every platform; u8path() makes them the
// file system's own (UTF-16 on Windows) without passing through a code page.
ScratchDir::ScratchDir() {
    // A new name, created atomically: create_directory() is false when the
    // name exists already, so two tests never share a folder.
    static std::mt19937_64 names{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("bmpgrid-test-" + std::to_string(names()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(fs::u8path(path), ignored);
}

namespace {

// Every test program gives itself and the tools it starts a temporary
// folder of its own (sticky and open to all, as the system's is, for the
// tests that run the tool as another user), so that what other programs,
// or runs killed earlier, leave in the system's folder can change nothing
// the tool says. Removed at the end by the process that made it.
struct OwnTemporaryFolder {
    OwnTemporaryFolder() {
        std::error_code error;
        fs::permissions(fs::u8path(dir.path), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace, error);
        for (const std::string& name : temporaryFolderVariables()) setEnvironment(name, dir.path.c_str());
    }
    ScratchDir dir;
} ownTemporaryFolder;

}  // namespace

InDirectory::InDirectory(const std::string& path) : previous(fs::current_path().u8string()) {
    fs::current_path(fs::u8path(path));
}

InDirectory::~InDirectory() {
    std::error_code ignored;
    fs::current_path(fs::u8path(previous), ignored);
}

TemporaryFolder::TemporaryFolder(const std::string& path) {
    for (const std::string& name : temporaryFolderVariables()) {
        const char* old = std::getenv(name.c_str());
        saved.push_back({name, old != nullptr, old ? old : ""});
        setEnvironment(name, path.c_str());
    }
}

TemporaryFolder::~TemporaryFolder() {
    for (const Saved& variable : saved) setEnvironment(variable.name, variable.was_set ? variable.value.c_str() : nullptr);
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(path)))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

void makeDir(const std::string& path) { fs::create_directories(fs::u8path(path)); }

WideString wide(const std::string& utf8) {
    WideString out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if (c >> 5 == 6) { cp = c & 0x1F; extra = 1; }
        else if (c >> 4 == 14) { cp = c & 0x0F; extra = 2; }
        else { cp = c & 0x07; extra = 3; }
        for (int k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(extra) + 1;
        if (cp >= 0x10000) {
            out.push_back(bmpgrid_wchar_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(bmpgrid_wchar_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(bmpgrid_wchar_t(cp));
        }
    }
    return out;
}

Printed capture(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    Printed printed;
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
}

bool oneFailure(const std::string& err) {
    const std::size_t first = err.find('\n');
    if (first == std::string::npos || first + 1 == err.size()) return first + 1 == err.size();
    const std::size_t second = err.find('\n', first + 1);
    return second + 1 == err.size() && err.compare(0, 7, "Error: ") == 0 &&
           err.compare(first + 1, 16, "bmpgrid: cannot ") == 0;
}

}  // namespace fixture
