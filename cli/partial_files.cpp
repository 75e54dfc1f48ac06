#include "partial_files.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "file_bytes.h"
#include "folder.h"
#include "private_folder.h"
#include "os.h"
#include "output_file.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

struct Left {
    std::vector<std::string> names;  // as the user wrote the folder, sorted
    std::uint64_t bytes = 0;
};

bool hasPartialShape(const std::string& name, const std::string& head) {
    static const std::string tail = ".tmp";
    return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           name.find(bmpgrid::kPartialMark) != std::string::npos;
}

// The regular files in `folder` whose names start with `head` and carry the
// partial mark, that no live writer holds locked (and, unless `removing`,
// that hold a byte: see below). `where` is put before each name.
Left leftInFolder(const fs::path& folder, const std::string& where, const std::string& head, bool removing) {
    Left left;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        if (!hasPartialShape(name, head)) continue;
        std::error_code unknown;
        if (!it->is_regular_file(unknown)) continue;
        // Its writer locks a partial file before it writes a byte to it: an
        // empty one may be in the moment between its making and its lock.
        const std::uintmax_t size = it->file_size(unknown);
        if (unknown || (size == 0 && !removing) || os::inUse(it->path().u8string())) continue;
        left.bytes += size;
        left.names.push_back(where + name);
    }
    std::sort(left.names.begin(), left.names.end());
    return left;
}

// The first 10 names, quoted, and how many more.
std::string someNames(const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 10;
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i ? ", '" : "'") + names[i] + "'";
    if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text;
}

std::string withSeparator(const std::string& folder) {
    if (folder.empty() || folder == ".") return std::string();
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder : folder + "/";
}

}  // namespace

void warnOfPartialFiles(const std::string& output, const std::string& file) {
    const fs::path path = fs::u8path(file);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Named as the user wrote the folder, with the user's own separator.
    const std::string where = file.substr(0, file.size() - path.filename().u8string().size());
    const Left left = leftInFolder(folder, where, bmpgrid::partialStem(path.filename().u8string()), false);
    if (left.names.empty()) return;
    const bool one = left.names.size() == 1;
    std::fprintf(stderr,
                 "bmpgrid: warning: %zu partial file%s left beside '%s' by %s that never finished (%" PRIu64
                 " bytes): %s; remove %s once no other join onto it is running\n",
                 left.names.size(), one ? "" : "s", output.c_str(), one ? "a join" : "joins", left.bytes,
                 someNames(left.names).c_str(), one ? "it" : "them");
}

void warnOfPartialPieces(const std::string& folder, const std::string& shown) {
    const Left left = leftInFolder(fs::u8path(folder), withSeparator(shown), "piece_", false);
    if (left.names.empty()) return;
    const bool one = left.names.size() == 1;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "bmpgrid: warning: %zu partial piece%s left in '%s' by %s that never finished (%" PRIu64
                 " bytes): %s; --clean removes %s\n",
                 left.names.size(), one ? "" : "s", shown.c_str(), one ? "a slice" : "slices", left.bytes,
                 someNames(left.names).c_str(), one ? "it" : "them");
}

bool removePartialPieces(const std::string& folder, const std::string& shown, bool quiet) {
    const std::string in = withSeparator(folder);
    const Left left = leftInFolder(fs::u8path(folder), std::string(), "piece_", true);
    std::size_t removed = 0;
    for (const std::string& name : left.names) {
        if (os::removeLeftover(in + name)) {
            ++removed;  // or gone already: another --clean was first
        } else if (errno != EBUSY) {  // a live writer took it meanwhile: its own
            reportFile("remove", withSeparator(shown) + name, errno);
            return false;
        }
    }
    if (removed > 0 && !quiet)
        std::printf("Removed %zu partial piece%s of slices that never finished from '%s'\n", removed,
                    removed == 1 ? "" : "s", shown.c_str());
    return true;
}

void warnOfStalePrivateFolders(const std::string& temporary) {
    const auto private_ = [](const std::string& name) {
        for (const std::string head : {kPiecesFolderHead, kFilesFolderHead})
            if (name.compare(0, head.size(), head) == 0) return true;
        return false;
    };
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
    std::error_code error;
    for (fs::directory_iterator it(fs::u8path(temporary), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        std::error_code unknown;
        if (!private_(name) || !it->is_directory(unknown) || it->is_symlink(unknown)) continue;
        const std::string path = it->path().u8string();
        if (!os::abandonedFolder(path)) continue;
        names.push_back(path);
        for (fs::recursive_directory_iterator inner(it->path(), unknown), last; !unknown && inner != last;
             inner.increment(unknown)) {
            // A link (a join's, to a user's piece) frees nothing of its own.
            std::error_code ignored;
            if (!inner->is_symlink(ignored) && inner->is_regular_file(ignored)) bytes += inner->file_size(ignored);
        }
    }
    if (names.empty()) return;
    std::sort(names.begin(), names.end());
    const bool one = names.size() == 1;
    std::fprintf(stderr,
                 "bmpgrid: warning: %zu private folder%s of bmpgrid runs that never finished %s left in '%s' (%" PRIu64
                 " bytes): %s; remove %s\n",
                 names.size(), one ? "" : "s", one ? "is" : "are", temporary.c_str(), bytes, someNames(names).c_str(),
                 one ? "it" : "them");
}

}  // namespace cli
