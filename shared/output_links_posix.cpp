#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "output_links.h"

namespace bmpgrid {
namespace {

// The system gives up after as many links on one path.
constexpr int kMaxLinks = 40;

std::string joinName(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// In a sticky folder that everyone may write, a link is followed only by
// its owner or by the folder's owner, who are the only ones who can have
// put it there on purpose.
bool mayFollow(const struct stat& link, const std::string& folder) {
    struct stat st;
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return true;  // then nothing is opened there either
    const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

// What the link at `path` holds; a link in /proc may report a size of 0.
bool readLink(const std::string& path, std::string* text) {
    for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
        text->resize(size);
        const ssize_t length = readlink(path.c_str(), &(*text)[0], size);
        if (length < 0) return false;
        if (static_cast<std::size_t>(length) < size) {
            text->resize(static_cast<std::size_t>(length));
            return true;
        }
    }
    errno = ENAMETOOLONG;
    return false;
}

}  // namespace

int resolvePath(const char* path, ResolvedPath* resolved) {
    std::string done = *path == '/' ? "/" : "";  // resolved so far, holds no link
    std::string rest = path;                     // still to walk, name by name
    int links = 0;
    for (;;) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) break;
        const std::size_t end = rest.find('/', start);
        const std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        const bool last = rest.find_first_not_of('/') == std::string::npos;
        const bool mustBeFolder = !rest.empty();  // a name followed by a slash
        const std::string here = joinName(done, name);
        struct stat st;
        if (lstat(here.c_str(), &st) != 0) {
            if (errno != ENOENT || !last) return errno;
            if (mustBeFolder) return EISDIR;  // what creating "name/" fails with
            done = here;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (mustBeFolder && !S_ISDIR(st.st_mode)) return ENOTDIR;
            done = here;
            continue;
        }
        if (++links > kMaxLinks) return ELOOP;
        resolved->metLink = true;
        if (!mayFollow(st, done)) resolved->refusedLink = true;
        std::string text;
        if (!readLink(here, &text)) return errno;
        // What the link holds takes its place, relative to its own folder.
        if (!text.empty() && text[0] == '/') done = "/";
        rest = text + rest;
    }
    resolved->target = done.empty() ? "." : done;
    return 0;
}

}  // namespace bmpgrid
