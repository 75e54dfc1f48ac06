/*
 * Checks made before writing: a path that may not exist yet is first traced up to its nearest
 * existing ancestor, and write permission or free space is then asked of that, while error lines
 * still name the path the caller gave.
 */
#include "room.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "file_bytes.h"
#include "os.h"
#include "private_folder.h"

namespace cli {

namespace fs = std::filesystem;

std::string nearestExisting(const std::string& path) {
    std::error_code ignored;
    fs::path at = fs::u8path(path.empty() ? "." : path);
    while (!fs::exists(fs::status(at, ignored))) {
        // With only "out" present, "out/a/b" ends at "out"; a bare "new" has no parent and gives
        // ".". A root is its own parent, so the second test keeps the loop from running forever.
        if (!at.has_parent_path() || at.parent_path() == at) return ".";
        at = at.parent_path();
    }
    return at.u8string();
}

bool canCreateIn(const std::string& dir, const char* what) {
    std::error_code ignored;
    const std::string existing = nearestExisting(dir);
    if (!fs::is_directory(fs::status(fs::u8path(existing), ignored))) {
        reportFile(what, dir, ENOTDIR);
        return false;
    }
    if (!os::canWrite(existing)) {
        reportFile(what, dir, errno);
        return false;
    }
    return true;
}

bool roomFor(const std::string& what, const std::string& path, std::uint64_t bytes) {
    // Asked of a folder: Windows tells the free space of folders only.
    std::error_code ignored;
    fs::path folder = fs::u8path(nearestExisting(path));
    if (!fs::is_directory(fs::status(folder, ignored)))
        folder = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    std::uint64_t free = 0;
    if (!os::freeSpace(folder.u8string(), &free) || bytes <= free) return true;
    std::fprintf(stderr, "bmpgrid: cannot write %s into '%s': %" PRIu64 " bytes needed, %" PRIu64
                 " free on its file system\n", what.c_str(), path.c_str(), bytes, free);
    return false;
}

bool roomForPrivateCopy(const std::string& what, const std::string& stem, std::uint64_t bytes) {
    fs::path folder = fs::u8path(stem).parent_path();
    // A run's private folder is named by the temporary folder it is in,
    // which the user chose (TMPDIR) and which outlives it.
    if (folder.filename().u8string().rfind(kFilesFolderHead, 0) == 0) folder = folder.parent_path();
    return roomFor(what, folder.empty() ? "." : folder.u8string(), bytes);
}

}  // namespace cli
