#include "folder.h"

#include <cerrno>
#include <filesystem>

namespace cli::os {

OpenFolder::~OpenFolder() = default;

// Windows has no sticky folders shared by users and no name for an open
// folder that paths can go through: the folder is named as given.
bool openFolder(const std::string& path, OpenFolder* folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::u8path(path), error)) {
        errno = error ? ENOENT : ENOTDIR;
        return false;
    }
    folder->path = path;
    return true;
}

// Windows keeps no lock on a folder that a later process could test.
bool lockFolder(const std::string& path, OpenFolder* lock) {
    lock->path = path;
    return true;
}

bool abandonedFolder(const std::string&) { return false; }

}  // namespace cli::os
