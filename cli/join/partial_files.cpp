/*
 * Scans the folder of the file a join replaces for regular files named after it with the partial
 * mark and .tmp, then reports them in one line on standard error.
 */
#include "partial_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "output_file.h"

namespace cli {

namespace fs = std::filesystem;

void warnOfPartialFiles(const std::string& output, const std::string& file) {
    const fs::path path = fs::u8path(file);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string head = path.filename().u8string() + bmpgrid::kPartialMark;
    const std::string tail = ".tmp";
    // Named as the user wrote the folder, with the user's own separator.
    const std::string where = file.substr(0, file.size() - path.filename().u8string().size());
    std::vector<std::string> found;
    std::uint64_t bytes = 0;
    std::error_code error;
    // A folder that cannot be listed ends the loop quietly; what was found by then is still
    // reported.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        // Strictly longer than both together, so that something stands between the mark and the
        // ending.
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::error_code unknown;
        if (!it->is_regular_file(unknown)) continue;
        const std::uintmax_t size = it->file_size(unknown);
        // On failure file_size() returns the largest value, which would wrap the total; such a
        // file is still named.
        if (!unknown) bytes += size;
        found.push_back(where + name);
    }
    if (found.empty()) return;
    // Folders list in no set order; sorting also settles which ten get named.
    std::sort(found.begin(), found.end());
    constexpr std::size_t kNamed = 10;
    std::string names;
    for (std::size_t i = 0; i < found.size() && i < kNamed; ++i) names += (i ? ", '" : "'") + found[i] + "'";
    // With 13 found, ten are named, then "and 3 more"; the count and bytes cover all 13.
    if (found.size() > kNamed) names += " and " + std::to_string(found.size() - kNamed) + " more";
    const bool one = found.size() == 1;
    std::fprintf(stderr,
                 "bmpgrid: warning: %zu partial file%s left beside '%s' by %s that never finished (%" PRIu64
                 " bytes): %s; remove %s once no other join onto it is running\n",
                 found.size(), one ? "" : "s", output.c_str(), one ? "a join" : "joins", bytes, names.c_str(),
                 one ? "it" : "them");
}

}  // namespace cli
