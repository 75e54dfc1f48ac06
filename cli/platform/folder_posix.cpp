#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folder.h"
#include "output_links.h"

namespace cli::os {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where `path` leads, by links the tool follows only; false with errno set.
bool trustedTarget(const std::string& path, std::string* target) {
    bmpgrid::ResolvedPath resolved;
    const int error = bmpgrid::resolvePath(path.c_str(), &resolved);
    if (error != 0) {
        errno = error;
        return false;
    }
    if (resolved.refusedLink) {
        errno = EACCES;
        return false;
    }
    *target = resolved.target;
    return true;
}

}  // namespace

OpenFolder::~OpenFolder() {
    if (descriptor >= 0) close(descriptor);
}

bool openFolder(const std::string& path, OpenFolder* folder) {
    std::string target;
    if (!trustedTarget(path, &target)) return false;
    const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A folder on the way may have been swapped for a link between the
    // look and the open: what was opened must be what the names lead to
    // now, by trusted links only.
    struct stat opened, there;
    std::string again;
    if (fstat(fd, &opened) != 0 || !trustedTarget(path, &again) || stat(again.c_str(), &there) != 0 ||
        !sameFile(opened, there)) {
        close(fd);
        errno = EACCES;
        return false;
    }
    folder->descriptor = fd;
    // Linux names an open descriptor's folder; elsewhere (or without /proc)
    // the resolved path is the best there is.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    struct stat through;
    folder->path = stat(own.c_str(), &through) == 0 && sameFile(through, opened) ? own : target;
    return true;
}

bool lockFolder(const std::string& path, OpenFolder* lock) {
    if (lock->descriptor >= 0) close(lock->descriptor);  // a lock taken before
    lock->descriptor = -1;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    lock->descriptor = fd;
    lock->path = path;
    return true;
}

bool abandonedFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // not one to touch
    struct stat st;
    const bool abandoned = fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);  // and with it the lock, if taken
    return abandoned;
}

}  // namespace cli::os
