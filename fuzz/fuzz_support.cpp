#include "fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

const std::string& scratchDir() {
    static const std::string dir = [] {
        struct stat st;
        std::string pattern = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
        pattern += "/bmpgrid-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        // The libraries print a line per piece; keep them out of the log.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        return pattern;
    }();
    return dir;
}

void clearScratch() {
    DIR* dir = opendir(scratchDir().c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((scratchDir() + "/" + name).c_str());
    }
    closedir(dir);
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace fuzzing
