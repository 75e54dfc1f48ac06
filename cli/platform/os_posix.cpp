/*
 * Answers the command line tool's questions to a POSIX system: opening and checking files, making
 * temporaries, replacing outputs, and moving bytes through descriptors. Failures come back as
 * false, null or a negative value, with the cause in errno, so several paths save errno before
 * cleaning up. Temporary files carry an flock from createTemporary() until they are closed, and
 * that lock is the shared state by which removeLeftover(), inUse() and openFileStarting() tell a
 * live writer from an abandoned file.
 */
#include <dirent.h>
#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "os.h"
#include "output_file.h"
#include "output_links.h"

namespace cli::os {

namespace {

// A checker's lock lasts a moment: waited for, not failed on.
bool lockNew(int fd) {
    // A signal that interrupts the wait is no failure, so the call is repeated; any other error
    // ends the loop with errno set by flock().
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

int processorsAvailable() {
#ifdef __linux__
    cpu_set_t set;
    // The affinity mask counts the processors this process may run on: pinned to 2 of 16, it gets
    // 2. The fallback below may report 0 for unknown, hence its floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// By the file itself: std::filesystem::equivalent() refuses to compare a
// pipe (ENOTSUP), which is what standard output mostly is.
bool isStandardOutput(const std::string& path) {
    struct stat named, out;
    return stat(path.c_str(), &named) == 0 && fstat(1, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Returns a stream for a regular file and null for anything else. notRegular becomes true when the
// path opened and its type was read but is not a regular file; a failed open or fstat() leaves it
// false.
std::FILE* openInput(const std::string& path, bool* notRegular) {
    *notRegular = false;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its type could
    // be checked. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // Chosen before close(), which may overwrite errno: fstat()'s own error, EISDIR for a
        // folder, EINVAL for a pipe or device.
        const int saved = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        *notRegular = known;
        close(fd);
        errno = saved;
        return nullptr;
    }
    // The flag stays: a regular file's reads never wait.
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return file;
}

std::FILE* createTemporary(const std::string& stem, std::string* path, const std::string& suffix) {
    const std::string pattern = stem + "XXXXXX" + suffix;
    // mkstemps() writes the chosen letters over the six X's, so it needs a writable, terminated
    // copy. The suffix length tells it where the X's end.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(suffix.size()));  // mode 0600, created exclusively
    if (fd < 0) return nullptr;
    // Held until it is closed: its writer is alive.
    std::FILE* file = lockNew(fd) ? fdopen(fd, "w+b") : nullptr;
    // Reached when either the lock or fdopen() failed. The new file is removed as well, so a null
    // result leaves nothing behind, and path is not touched.
    if (!file) {
        const int saved = errno;
        close(fd);
        unlink(name.data());
        errno = saved;
        return nullptr;
    }
    *path = name.data();
    return file;
}

bool linksTrusted(const std::string& output) {
    bmpgrid::ResolvedPath resolved;
    bmpgrid::resolvePath(output.c_str(), &resolved);
    if (!resolved.refusedLink) return true;
    errno = EACCES;
    return false;
}

std::string whereLinksLead(const std::string& output) {
    bmpgrid::ResolvedPath resolved;
    // An empty path, one that does not resolve, or one that meets no link comes back as given.
    if (output.empty() || bmpgrid::resolvePath(output.c_str(), &resolved) != 0 || !resolved.metLink) return output;
    return resolved.target;
}

// The link check comes first, so a refused link fails with EACCES before openReplacement() is
// called.
bool openReplacing(const std::string& output, bmpgrid::OutputFile* file) {
    if (!linksTrusted(output)) return false;
    // Cleared so that a failure which sets no errno can be recognised below and given EACCES,
    // rather than a stale cause.
    errno = 0;
    if (!bmpgrid::openReplacement(output.c_str(), bmpgrid::LinkRule::followLink, file)) {
        if (errno == 0) errno = EACCES;
        return false;
    }
    if (file->temporary.empty()) file->target = output;
    return true;
}

bool finishReplacing(bmpgrid::OutputFile* file, bool written) { return bmpgrid::finishOutput(file, written); }

// Removes a file whose writer is gone. True also when the name no longer exists, since the goal is
// then already met. A file that is locked gives false with EBUSY.
bool removeLeftover(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat held, named;
    bool removed = false;
    // Taking the lock without waiting shows that no writer holds it, and keeping it until close()
    // stops others from locking the same file during the checks and the unlink.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        errno = EBUSY;
    } else if (fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0) {
        removed = errno == ENOENT;
    } else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        errno = EBUSY;  // another file took the name meanwhile
    } else {
        removed = unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return removed;
}

void lockStream(std::FILE* file) { lockNew(fileno(file)); }

// Probes with a shared lock, which fails while a writer holds the exclusive one. A path that
// cannot be opened also counts as in use; closing the descriptor drops the probe's lock.
bool inUse(const std::string& path) {
    // O_NONBLOCK: a FIFO put at such a name is never waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

// mkstemps() creates files with mode 0600; this gives the mode an ordinary new file would have.
// With a umask of 022, 0666 becomes 0644.
void makeShareable(const std::string& path) {
    // umask() can only be read by setting it; the tool has no threads that
    // create files while this runs.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), 0666 & ~mask);
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool canWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

// Counts the blocks open to unprivileged users (f_bavail) in units of f_frsize, the size those
// counts are expressed in.
bool freeSpace(const std::string& path, std::uint64_t* bytes) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0) return false;
    *bytes = std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize);
    return true;
}

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool removeFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

std::string reason(int error) { return std::strerror(error); }

int duplicate(int fd) { return dup(fd); }

bool redirect(int from, int onto) { return dup2(from, onto) >= 0; }

bool makePipe(int fds[2]) { return pipe(fds) == 0; }

// Finds a file by the start of its name, in whatever order readdir() lists the folder. Null when
// the folder cannot be opened or nothing qualifies.
std::FILE* openFileStarting(const std::string& stem) {
    const std::size_t slash = stem.rfind('/');
    // The slash stays with the folder, so "/part" gives "/" and "part", while "out/part" gives
    // "out/" and "part". Without a slash the current folder is searched.
    const std::string folder = slash == std::string::npos ? "." : stem.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? stem : stem.substr(slash + 1);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return nullptr;
    std::FILE* found = nullptr;
    while (!found) {
        const dirent* entry = readdir(listing);
        if (!entry) break;
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) != 0) continue;
        // Opened relative to the listed folder, since d_name has no path of its own.
        const int fd = openat(dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // Only a file this user made, that its writer holds locked: in a
        // folder others may write, one of theirs put at a name like it is
        // no picture of this join's, and neither is one a killed run left.
        struct stat st;
        // The tests run in order and the first that fails closes the descriptor. A shared lock
        // that succeeds means no writer, and EWOULDBLOCK is the one error that proves there is
        // one. On success the stream owns the descriptor.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK || !(found = fdopen(fd, "rb")))
            close(fd);
    }
    closedir(listing);
    return found;
}

bool sizeNow(std::FILE* file, std::uint64_t* bytes) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    *bytes = std::uint64_t(st.st_size);
    return true;
}

bool sameFile(std::FILE* one, std::FILE* other) {
    struct stat a, b;
    return fstat(fileno(one), &a) == 0 && fstat(fileno(other), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Returns the bytes read, which may be fewer than size, 0 at the end of input and -1 on an error
// other than an interruption.
long readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

// write() may take part of the data, as pipes often do, so the loop advances past what was
// accepted. A result of 0 counts as failure, otherwise the loop might never end.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void closeDescriptor(int fd) { close(fd); }

}  // namespace cli::os
