#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output_file.h"

namespace bmpgrid {
namespace {

// What a replacing file takes over from the file it replaces.
struct Existing {
    bool exists = false;
    mode_t mode = 0;  // permission bits
    uid_t owner = 0;
    gid_t group = 0;
};

// In a folder with the sticky bit (such as /tmp) only the owner of a file,
// of the folder, or root may rename over it; anyone else who may write the
// file writes it in place, as before.
bool mayRenameOver(const std::string& target, const struct stat& file) {
    const uid_t self = geteuid();
    if (self == 0 || file.st_uid == self) return true;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && ((st.st_mode & S_ISVTX) == 0 || st.st_uid == self);
}

// The file a new picture may replace by rename: `path` itself when it is a
// regular file we may write or does not exist yet, the file a symbolic link
// leads to when that is one (so the link stays a link).
bool replaceable(const char* path, std::string* target, Existing* existing) {
    if (*path == '\0') return false;  // names no file; the open fails as it always did
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT) return false;
        *target = path;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to nothing yet is written through, which creates its target.
        HeapChars resolved(realpath(path, nullptr));
        if (!resolved || stat(resolved.get(), &st) != 0) return false;
        *target = resolved.get();
    } else {
        *target = path;
    }
    // A file we may not write must stay refused, not be renamed over.
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;
    if (!mayRenameOver(*target, st)) return false;
    existing->exists = true;
    existing->mode = st.st_mode & 07777;
    existing->owner = st.st_uid;
    existing->group = st.st_gid;
    return true;
}

// Gives a new file what the file it replaces had. The owner and group are
// kept where we may set them (a join run by another user makes the file
// its own, as any new file); the permission bits always, or it fails.
bool takeOver(int fd, const Existing& existing) {
    if (!existing.exists) return true;
    if (existing.owner != geteuid() || existing.group != getegid()) {
        const int ignored = fchown(fd, existing.owner, existing.group);
        (void)ignored;
    }
    // After fchown(), which may clear the set-id bits.
    return fchmod(fd, existing.mode) == 0;
}

// Creates a file of its own beside `target`, with the permission bits of
// the file it replaces or else those any new file gets (0666 less the
// umask, applied by open() itself).
bool createTemporary(const std::string& target, const Existing& existing, OutputFile* output) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        std::FILE* stream = nullptr;
        if (takeOver(fd, existing)) stream = fdopen(fd, "wb");
        if (!stream) {
            close(fd);
            unlink(name.c_str());
            return false;
        }
        output->stream.reset(stream);
        output->temporary = name;
        output->target = target;
        return true;
    }
    return false;
}

}  // namespace

bool openOutput(const char* path, OutputFile* output) {
    std::string target;
    Existing existing;
    if (replaceable(path, &target, &existing) && createTemporary(target, existing, output)) return true;
    output->stream.reset(std::fopen(path, "wb"));
    return output->stream != nullptr;
}

bool finishOutput(OutputFile* output, bool written) {
    const bool closed = closeChecked(output->stream);
    if (output->temporary.empty()) return closed && written;
    if (closed && written && std::rename(output->temporary.c_str(), output->target.c_str()) == 0) return true;
    unlink(output->temporary.c_str());
    return false;
}

}  // namespace bmpgrid
