#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output_file.h"

namespace mosarel {
namespace {

// The file a new picture may replace by rename: `path` itself when it is a
// regular file we may write or does not exist yet, the file a symbolic link
// leads to when that is one (so the link stays a link). *keepMode tells
// whether *mode holds the permission bits of a file that exists.
bool replaceable(const char* path, std::string* target, mode_t* mode, bool* keepMode) {
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT) return false;
        *target = path;
        *keepMode = false;
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link to nothing yet is written through, which creates its target.
        bmpgrid::HeapChars resolved(realpath(path, nullptr));
        if (!resolved || stat(resolved.get(), &st) != 0) return false;
        *target = resolved.get();
    } else {
        *target = path;
    }
    // A file we may not write must stay refused, not be renamed over.
    if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;
    *mode = st.st_mode & 07777;
    *keepMode = true;
    return true;
}

// Creates a file of its own beside `target`, with the permission bits of
// the file it replaces or else those any new file gets (0666 less the
// umask, applied by open() itself).
bool createTemporary(const std::string& target, mode_t mode, bool keepMode, OutputFile* output) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        std::FILE* stream = nullptr;
        if (!keepMode || fchmod(fd, mode) == 0) stream = fdopen(fd, "wb");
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
    mode_t mode = 0;
    bool keepMode = false;
    if (replaceable(path, &target, &mode, &keepMode) && createTemporary(target, mode, keepMode, output)) return true;
    output->stream.reset(std::fopen(path, "wb"));
    return output->stream != nullptr;
}

bool finishOutput(OutputFile* output, bool written) {
    const bool closed = bmpgrid::closeChecked(output->stream);
    if (output->temporary.empty()) return closed && written;
    if (closed && written && std::rename(output->temporary.c_str(), output->target.c_str()) == 0) return true;
    unlink(output->temporary.c_str());
    return false;
}

}  // namespace mosarel
