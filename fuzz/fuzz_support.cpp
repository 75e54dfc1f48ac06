#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

fs::path scratchParent() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir) return tmpdir;
    std::error_code error;
    if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
    return fs::temp_directory_path(error);
}

}  // namespace

Scratch::Scratch() {
    // The libraries print a line per piece; keep them out of the log.
    static const bool quiet = std::freopen(kNullDevice, "w", stdout) != nullptr;
    if (!quiet) std::abort();
    // A new name, created atomically: create_directory() is false when the
    // name exists already.
    static std::mt19937_64 names{std::random_device{}()};
    const fs::path parent = scratchParent();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = parent / ("bmpgrid-fuzz-" + std::to_string(names()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path = candidate.string();
            return;
        }
    }
    std::abort();
}

Scratch::~Scratch() {
    std::error_code error;
    // The targets make plain files only, never folders.
    for (const auto& entry : fs::directory_iterator(path, error)) fs::remove(entry.path(), error);
    if (!fs::remove(path, error)) std::abort();  // a file left behind would pile up
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

WideString widen(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

}  // namespace fuzzing
