#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output_file.h"
#include "output_links.h"

namespace bmpgrid {
namespace {

#ifdef O_PATH
// Enough to work relative to a folder, and needs no read permission on it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A descriptor closed when its holder goes, unless handed on.
struct Descriptor {
    Descriptor() = default;
    Descriptor(Descriptor&& other) noexcept : fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int release() {
        const int held = fd;
        fd = -1;
        return held;
    }
    int fd = -1;
};

// Where a file is to be written, and what a replacing file takes over from
// the file it replaces. Every name is looked at, and later made or opened,
// relative to the one descriptor of its folder.
struct Plan {
    enum Way {
        replace,  // a temporary file beside it, renamed over it
        inPlace,  // the very file that was looked at, opened without following a link
        byName,   // opened by its name as the system resolves it (see planFollowing)
        refuse,
    } way = refuse;
    Descriptor folder;
    std::string prefix;  // the path up to the folder's last slash, "" for the current folder
    std::string name;    // the last name, in `folder`
    bool found = false;  // something is at the name: `st` says what
    struct stat st {};
    bool exists = false;  // a regular file is there: keep its permissions
    bool link = false;    // a link at a piece's name: replaced, never opened
};

Plan refused(int error) {
    errno = error;
    return Plan();
}

// In a folder with the sticky bit (such as /tmp) only the owner of a file,
// of the folder, or root may rename over it; anyone else who may write the
// file writes it in place, as before.
bool mayRenameOver(const Plan& plan) {
    const uid_t self = geteuid();
    if (self == 0 || plan.st.st_uid == self) return true;
    struct stat st;
    return fstat(plan.folder.fd, &st) == 0 && ((st.st_mode & S_ISVTX) == 0 || st.st_uid == self);
}

// Opens the folder of `path` and looks at its last name there, without
// following a link at it. Refused, with errno set, when the folder cannot
// be opened or the name looked at: opening the file would fail the same way.
Plan lookAt(const std::string& path) {
    Plan plan;
    const std::size_t slash = path.rfind('/');
    plan.prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    plan.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (plan.name.empty() || plan.name == "." || plan.name == "..") {
        plan.way = Plan::byName;  // a folder: the open fails as it always did
        return plan;
    }
    const std::string folder = plan.prefix.empty() ? "." : plan.prefix;
    plan.folder.fd = open(folder.c_str(), kFolderFlags);
    if (plan.folder.fd < 0) return refused(errno);
    plan.found = fstatat(plan.folder.fd, plan.name.c_str(), &plan.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!plan.found && errno != ENOENT) return refused(errno);
    plan.way = Plan::replace;
    return plan;
}

// How to write the regular file, or the place for a new one, that `plan`
// looked at (a name that is no link).
void chooseWay(Plan* plan) {
    if (!plan->found) return;  // replace: a new file
    // A file we may not write must stay refused, not be renamed over: the
    // direct open fails for it as it always did. Anything but a regular
    // file (a device, a pipe) cannot be renamed over.
    plan->way = Plan::inPlace;
    if (!S_ISREG(plan->st.st_mode)) return;
    if (faccessat(plan->folder.fd, plan->name.c_str(), W_OK, AT_EACCESS) != 0) {
        // Gone since it was looked at (another slice's --clean): a new file.
        if (errno == ENOENT) {
            plan->found = false;
            plan->way = Plan::replace;
        }
        return;
    }
    if (!mayRenameOver(*plan)) return;
    plan->way = Plan::replace;
    plan->exists = true;
}

// The joined picture: the file its links lead to.
Plan planFollowing(const char* path) {
    ResolvedPath resolved;
    const int error = resolvePath(path, &resolved);
    if (resolved.refusedLink) return refused(EACCES);
    if (error != 0) return refused(error);  // what opening it would fail with
    Plan plan = lookAt(resolved.target);
    if (plan.way != Plan::replace) return plan;
    // A link there now was put there after the walk, by someone who may
    // rename in that folder: not followed.
    if (plan.found && S_ISLNK(plan.st.st_mode)) return refused(EACCES);
    // A link in /proc (/dev/stdout) leads to something that is no name in
    // a folder ("pipe:[1234]"), which only the system's own open finds;
    // nowhere else is a name that is not there opened by the system's walk.
    struct stat st;
    if (!plan.found && resolved.metLink && resolved.target.compare(0, 6, "/proc/") == 0 && stat(path, &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        plan.way = Plan::byName;
        return plan;
    }
    chooseWay(&plan);
    return plan;
}

// A piece: a link at its name is replaced like a file, with the permissions
// of any new file, and never opened.
Plan planReplacingLink(const char* path) {
    Plan plan = lookAt(path);
    if (plan.way != Plan::replace) return plan;
    if (plan.found && S_ISLNK(plan.st.st_mode)) {
        if (!mayRenameOver(plan)) return refused(EACCES);
        plan.link = true;
        return plan;
    }
    chooseWay(&plan);
    return plan;
}

// Gives a new file what the file it replaces had. The owner and group are
// kept where we may set them (a join run by another user makes the file
// its own, as any new file); the permission bits always, or it fails.
bool takeOver(int fd, const Plan& plan) {
    if (!plan.exists) return true;
    if (plan.st.st_uid != geteuid() || plan.st.st_gid != getegid()) {
        const int ignored = fchown(fd, plan.st.st_uid, plan.st.st_gid);
        (void)ignored;
    }
    // After fchown(), which may clear the set-id bits.
    return fchmod(fd, plan.st.st_mode & 07777) == 0;
}

// Twelve letters and digits from the system's random source, so that no
// one can plant the temporary file's name in advance.
bool randomSuffix(std::string* suffix) {
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    suffix->clear();
    for (const unsigned char b : bytes) suffix->push_back(kLetters[b % 36]);
    return true;
}

std::FILE* streamOn(int fd) {
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    return stream;
}

// Locks a new partial file for as long as it is written. Someone who looks
// whether it is in use holds a shared lock for a moment: waited for.
bool lockNew(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

enum class Made { made, noRoom, failed };

// Creates a file of its own beside the planned name, with the permission
// bits of the file it replaces or else those any new file gets (0666 less
// the umask, applied by open() itself), and locks it for as long as it is
// being written. `noRoom` when the folder takes no new file from us;
// `failed` when no name of ours could be made for any other reason, which
// never turns into a write in place.
Made createTemporary(Plan* plan, bool keepFolder, OutputFile* output) {
    const std::string stem = partialStem(plan->name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        if (!randomSuffix(&suffix)) return Made::failed;
        const std::string name = stem + suffix + ".tmp";
        const int fd =
            openat(plan->folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno == EACCES || errno == EPERM ? Made::noRoom : Made::failed;
        }
        if (!lockNew(fd)) {
            const int saved = errno;
            unlinkat(plan->folder.fd, name.c_str(), 0);
            close(fd);
            errno = saved;
            return Made::failed;
        }
        // A slice with --clean removes partial pieces nobody holds locked:
        // one that did so in the moment before the lock was taken leaves
        // this file without a name, and another is made.
        struct stat made, named;
        if (fstat(fd, &made) != 0 || fstatat(plan->folder.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            made.st_ino != named.st_ino || made.st_dev != named.st_dev) {
            close(fd);
            continue;
        }
        std::FILE* stream = takeOver(fd, *plan) ? fdopen(fd, "wb") : nullptr;
        if (!stream) {
            const int saved = errno;
            unlinkat(plan->folder.fd, name.c_str(), 0);
            close(fd);
            errno = saved;
            return Made::failed;
        }
        output->stream.reset(stream);
        output->temporaryName = name;
        output->targetName = plan->name;
        output->temporary = plan->prefix + name;
        output->target = plan->prefix + plan->name;
        // A piece keeps no descriptor beyond its stream: a slice holds up to
        // 128 of them open at once, within the usual limit on open files.
        if (keepFolder) output->folder = plan->folder.release();
        return Made::made;
    }
    return Made::failed;
}

// Opens what the plan looked at itself, never through a link at its name,
// and only when it is still that file: a name swapped for another file or
// device in between fails (EACCES). A name that was free is created anew
// (O_EXCL), so that nothing put there in between is opened either.
std::FILE* openInPlace(const Plan& plan) {
    int flags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    if (!plan.found) flags |= O_CREAT | O_EXCL;
    const int fd = openat(plan.folder.fd, plan.name.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    if (plan.found) {
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != plan.st.st_dev || st.st_ino != plan.st.st_ino) {
            close(fd);
            errno = EACCES;
            return nullptr;
        }
        // What fopen(..., "wb") does to a regular file, once it is known to
        // be the one planned for.
        if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return nullptr;
        }
    }
    return streamOn(fd);
}

}  // namespace

OutputFile::~OutputFile() {
    if (folder >= 0) close(folder);
}

bool openReplacement(const char* path, LinkRule links, OutputFile* output) {
    // An empty name names no file.
    if (*path == '\0') {
        errno = ENOENT;
        return false;
    }
    // What was looked at may be gone by the time it is opened (another
    // slice with --clean removed an old piece): looked at again.
    for (int attempt = 0;; ++attempt) {
        Plan plan = links == LinkRule::followLink ? planFollowing(path) : planReplacingLink(path);
        switch (plan.way) {
            case Plan::refuse: return false;
            case Plan::byName: output->stream.reset(std::fopen(path, "wb")); return output->stream != nullptr;
            case Plan::replace: {
                const Made made = createTemporary(&plan, links == LinkRule::followLink, output);
                if (made == Made::made) return true;
                if (made == Made::failed) return false;
                // A link at a piece's name is never written through.
                if (plan.link) return false;
                break;
            }
            case Plan::inPlace: break;
        }
        output->stream.reset(openInPlace(plan));
        if (output->stream) return true;
        if (!plan.found || errno != ENOENT || attempt == 2) return false;
    }
}

bool finishOutput(OutputFile* output, bool written) {
    bool done = written;
    if (!output->temporary.empty()) {
        // Renamed (or removed) while still open, so while its lock is held:
        // no moment shows an unlocked partial file that is no leftover, for
        // another process to name or remove, and an interrupt finds it among
        // the files this process holds open. Everything was handed to the
        // system by the flush; closing a local file then reports nothing
        // more.
        std::FILE* stream = output->stream.get();
        done = done && stream && std::fflush(stream) == 0 && !std::ferror(stream);
        // In the folder opened when the output was planned, where it has one.
        const int folder = output->folder >= 0 ? output->folder : AT_FDCWD;
        const std::string& from = output->folder >= 0 ? output->temporaryName : output->temporary;
        const std::string& to = output->folder >= 0 ? output->targetName : output->target;
        done = done && renameat(folder, from.c_str(), folder, to.c_str()) == 0;
        if (!done) unlinkat(folder, from.c_str(), 0);
        output->temporary.clear();
    }
    const bool closed = !output->stream || closeChecked(output->stream);
    if (output->folder >= 0) close(output->folder);
    output->folder = -1;
    return done && closed;
}

bool checkOutputPath(const char* path, int* errorNumber) {
    ResolvedPath resolved;
    const int error = resolvePath(path, &resolved);
    if (error == 0 || !resolved.metLink) return true;
    *errorNumber = error;
    return false;
}

}  // namespace bmpgrid
