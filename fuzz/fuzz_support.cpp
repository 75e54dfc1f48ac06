#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace fuzzing {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

}  // namespace

const std::string& scratchDir() {
    static const std::string dir = [] {
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::mt19937_64 names{std::random_device{}()};
        fs::path made;
        for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
            const fs::path candidate = base / ("bmpgrid-fuzz-" + std::to_string(names()));
            if (fs::create_directory(candidate, error)) made = candidate;
        }
        if (made.empty()) std::abort();
        // The libraries print a line per piece; keep them out of the log.
        if (!std::freopen(kNullDevice, "w", stdout)) std::abort();
        return made.string();
    }();
    return dir;
}

void clearScratch() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(scratchDir(), error)) fs::remove(entry.path(), error);
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

WideString widen(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

}  // namespace fuzzing
