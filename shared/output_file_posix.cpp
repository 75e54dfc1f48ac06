#include <fcntl.h>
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

// Where a file is to be written, and what a replacing file takes over from
// the file it replaces.
struct Plan {
    enum Way { replace, inPlace, refuse } way = refuse;
    std::string target;   // the name the temporary file is renamed to
    bool exists = false;  // a regular file is there: keep its permissions
    mode_t mode = 0;      // permission bits
    uid_t owner = 0;
    gid_t group = 0;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// In a folder with the sticky bit (such as /tmp) only the owner of a file,
// of the folder, or root may rename over it; anyone else who may write the
// file writes it in place, as before.
bool mayRenameOver(const std::string& target, const struct stat& file) {
    const uid_t self = geteuid();
    if (self == 0 || file.st_uid == self) return true;
    struct stat st;
    return stat(folderOf(target).c_str(), &st) == 0 && ((st.st_mode & S_ISVTX) == 0 || st.st_uid == self);
}

// How to write the regular file, or the place for a new one, at `target`
// (a name that is no link), whose lstat() gave `found` and `st`.
Plan planFor(const std::string& target, bool found, const struct stat& st) {
    Plan plan;
    plan.target = target;
    if (!found) {
        plan.way = Plan::replace;
        return plan;
    }
    // A file we may not write must stay refused, not be renamed over: the
    // direct open fails for it as it always did.
    plan.way = Plan::inPlace;
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return plan;
    if (!mayRenameOver(target, st)) return plan;
    plan.way = Plan::replace;
    plan.exists = true;
    plan.mode = st.st_mode & 07777;
    plan.owner = st.st_uid;
    plan.group = st.st_gid;
    return plan;
}

// The joined picture: the file its links lead to.
Plan planFollowing(const char* path) {
    ResolvedPath resolved;
    const int error = resolvePath(path, &resolved);
    if (resolved.refusedLink) return Plan();
    // The direct open then fails with the same reason, or finds a way the
    // walk did not (a name in /proc that is no file).
    if (error != 0) {
        Plan plan;
        plan.way = Plan::inPlace;
        return plan;
    }
    struct stat st;
    const bool found = lstat(resolved.target.c_str(), &st) == 0;
    if (!found && errno != ENOENT) {
        Plan plan;
        plan.way = Plan::inPlace;
        return plan;
    }
    return planFor(resolved.target, found, st);
}

// A piece: a link at its name is replaced like a file, with the permissions
// of any new file, and never opened.
Plan planReplacingLink(const char* path) {
    struct stat st;
    const bool found = lstat(path, &st) == 0;
    if (!found && errno != ENOENT) {
        Plan plan;
        plan.way = Plan::inPlace;  // the direct open fails with the same reason
        return plan;
    }
    if (found && S_ISLNK(st.st_mode)) {
        Plan plan;
        plan.target = path;
        if (mayRenameOver(path, st)) plan.way = Plan::replace;
        return plan;
    }
    return planFor(path, found, st);
}

// Gives a new file what the file it replaces had. The owner and group are
// kept where we may set them (a join run by another user makes the file
// its own, as any new file); the permission bits always, or it fails.
bool takeOver(int fd, const Plan& plan) {
    if (!plan.exists) return true;
    if (plan.owner != geteuid() || plan.group != getegid()) {
        const int ignored = fchown(fd, plan.owner, plan.group);
        (void)ignored;
    }
    // After fchown(), which may clear the set-id bits.
    return fchmod(fd, plan.mode) == 0;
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

enum class Made { made, noRoom, failed };

// Creates a file of its own beside `plan.target`, with the permission bits
// of the file it replaces or else those any new file gets (0666 less the
// umask, applied by open() itself). `noRoom` when the folder takes no new
// file; `failed` when no name of ours could be made, which never turns into
// a write in place.
Made createTemporary(const Plan& plan, OutputFile* output) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        if (!randomSuffix(&suffix)) return Made::failed;
        const std::string name = plan.target + kPartialMark + suffix + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Made::noRoom;
        }
        std::FILE* stream = nullptr;
        if (takeOver(fd, plan)) stream = fdopen(fd, "wb");
        if (!stream) {
            close(fd);
            unlink(name.c_str());
            return Made::failed;
        }
        output->stream.reset(stream);
        output->temporary = name;
        output->target = plan.target;
        return Made::made;
    }
    return Made::failed;
}

// Opens `path` itself, as fopen(path, "wb") does, but fails on a link at
// its name instead of following it.
std::FILE* openNotFollowing(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    return stream;
}

}  // namespace

bool openReplacement(const char* path, LinkRule links, OutputFile* output) {
    // An empty name names no file; the direct open fails as it always did.
    Plan plan;
    if (*path == '\0') {
        plan.way = Plan::inPlace;
    } else {
        plan = links == LinkRule::followLink ? planFollowing(path) : planReplacingLink(path);
    }
    if (plan.way == Plan::refuse) return false;
    if (plan.way == Plan::replace) {
        const Made made = createTemporary(plan, output);
        if (made == Made::made) return true;
        if (made == Made::failed) return false;
    }
    output->stream.reset(links == LinkRule::followLink ? std::fopen(path, "wb") : openNotFollowing(path));
    return output->stream != nullptr;
}

bool finishOutput(OutputFile* output, bool written) {
    const bool closed = closeChecked(output->stream);
    if (output->temporary.empty()) return closed && written;
    if (closed && written && std::rename(output->temporary.c_str(), output->target.c_str()) == 0) return true;
    unlink(output->temporary.c_str());
    return false;
}

bool checkOutputPath(const char* path, int* errorNumber) {
    ResolvedPath resolved;
    const int error = resolvePath(path, &resolved);
    if (error == 0 || !resolved.metLink) return true;
    *errorNumber = error;
    return false;
}

}  // namespace bmpgrid
