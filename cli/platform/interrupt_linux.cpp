// What a signal that ends the tool (Ctrl-C, a request to terminate, a
// closed terminal, a broken pipe, the file size limit) removes before the
// process ends as that signal would: the tool's own temporary files, and
// the temporary files a library call makes beside what it writes. Linux:
// the handler lists a folder with the getdents64 system call.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "os.h"
#include "output_file.h"

namespace cli::os {
namespace {

// Everything the handler uses lies in fixed buffers filled beforehand, and
// it makes only system calls, which are safe in a signal handler (no
// allocation, no stdio, no lock that the interrupted code may hold).
// A slice of a decoded picture holds up to two private files and three
// private folders at once, and OUTDIR when it made it.
constexpr int kSlots = 16;
char slotPaths[kSlots][4096];
volatile sig_atomic_t slotUsed[kSlots];

// A folder in which an interrupt removes the files named prefix...suffix
// that were not there when it began to be watched (those are kept by their
// inode numbers).
constexpr int kWatches = 8;
constexpr int kKnownFiles = 64;
struct Watch {
    char folder[4096];
    char prefix[1024];
    char suffix[64];
    ino_t known[kKnownFiles];
    int knownCount;
};
Watch watches[kWatches];
volatile sig_atomic_t watchUsed[kWatches];

// A folder others may write into too, in which an interrupt removes only
// the partial files that this process holds open: the library keeps each
// open (and locked) until it is renamed into place, so an open one is one
// of ours that is not finished. Another process's partial file of the same
// name pattern, however new, is never ours to remove.
constexpr int kPartialWatches = 2;
char partialFolders[kPartialWatches][4096];
volatile sig_atomic_t partialUsed[kPartialWatches];

// The descriptors to look through: every one the process may have open.
int descriptorLimit = 1024;

// The thread that set the handlers, which is the one that calls the
// libraries: a signal that lands on another (a progress relay's) is sent on
// to it, so that the cleanup runs while the library's work stands still and
// no file it makes meanwhile escapes.
long mainThread = 0;

// Standard error as it was when the handlers were set, before the progress
// relay may have sent descriptor 2 into a pipe of its own, whose reader
// would not live to pass a line on.
int errorOut = 2;

bool startsAndEnds(const char* name, const char* prefix, const char* suffix) {
    const std::size_t length = std::strlen(name), head = std::strlen(prefix), tail = std::strlen(suffix);
    return length > head + tail && std::strncmp(name, prefix, head) == 0 &&
           std::strcmp(name + length - tail, suffix) == 0;
}

// The entries of an open folder, read with the system call itself:
// opendir() allocates, getdents64 does not.
struct Entry {
    ino_t inode;
    const char* name;
};
template <typename Visit>
void forEachEntry(int folder, Visit visit) {
    alignas(8) char buffer[8192];
    for (;;) {
        const long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got <= 0) return;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
            std::uint64_t inode;
            unsigned short length;
            std::memcpy(&inode, buffer + at, sizeof inode);
            std::memcpy(&length, buffer + at + 16, sizeof length);
            visit(Entry{static_cast<ino_t>(inode), buffer + at + 19});
            at += length;
        }
    }
}

void removeNew(const Watch& watch) {
    const int folder = open(watch.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    forEachEntry(folder, [&](const Entry& entry) {
        if (!startsAndEnds(entry.name, watch.prefix, watch.suffix)) return;
        for (int i = 0; i < watch.knownCount; ++i)
            if (watch.known[i] == entry.inode) return;
        unlinkat(folder, entry.name, 0);
    });
    close(folder);
}

struct FileId {
    dev_t device;
    ino_t inode;
};

// The regular files this process has open, as far as `capacity` goes (the
// libraries keep at most 128 pieces and one output open at once). Looked
// up by the names the system gives the open descriptors where it has them,
// rather than through the descriptors, which the tool's other threads may
// be opening and closing meanwhile.
int openFiles(FileId* ids, int capacity) {
    int count = 0;
    const int named = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (named >= 0) {
        forEachEntry(named, [&](const Entry& entry) {
            struct stat st;
            if (count < capacity && entry.name[0] != '.' && fstatat(named, entry.name, &st, 0) == 0 &&
                S_ISREG(st.st_mode))
                ids[count++] = FileId{st.st_dev, st.st_ino};
        });
        close(named);
        return count;
    }
    for (int fd = 0; fd < descriptorLimit && count < capacity; ++fd) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ids[count++] = FileId{st.st_dev, st.st_ino};
    }
    return count;
}

bool isPartialName(const char* name) {
    return std::strstr(name, bmpgrid::kPartialMark) != nullptr && startsAndEnds(name, "", ".tmp");
}

void removeHeldOpen(const char* path, const FileId* held, int heldCount) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    forEachEntry(folder, [&](const Entry& entry) {
        if (!isPartialName(entry.name)) return;
        struct stat st;
        if (fstatat(folder, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
        for (int i = 0; i < heldCount; ++i)
            if (held[i].device == st.st_dev && held[i].inode == st.st_ino) {
                unlinkat(folder, entry.name, 0);
                return;
            }
    });
    close(folder);
}

// The size limit's signal would end the tool without a word: one line,
// written with one system call, says why. A broken pipe stays quiet, as
// it does for other tools.
void sayWhy(int signalNumber) {
    if (signalNumber != SIGXFSZ) return;
    static const char kLine[] = "bmpgrid: a file reached the limit on file sizes (ulimit -f); stopped\n";
    const ssize_t ignored = write(errorOut, kLine, sizeof kLine - 1);
    (void)ignored;
}

extern "C" void removeAndRaise(int signalNumber) {
    // The interrupted code may still look at errno if the signal is held
    // back until this returns (as a sanitizer's runtime does).
    const int savedErrno = errno;
    if (mainThread != 0 && syscall(SYS_gettid) != mainThread &&
        syscall(SYS_tgkill, static_cast<long>(getpid()), mainThread, static_cast<long>(signalNumber)) == 0) {
        errno = savedErrno;
        return;
    }
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i]) unlink(slotPaths[i]);
    // The tool's own threads (PNG and JPEG pieces are encoded on several)
    // may make a file in a watched private folder after it was looked at:
    // look again until every private folder could be removed, for a
    // moment at most.
    for (int round = 0; round < 100; ++round) {
        for (int i = 0; i < kWatches; ++i)
            if (watchUsed[i]) removeNew(watches[i]);
        bool emptied = true;
        for (int i = 0; i < kSlots; ++i)
            if (slotUsed[i] && rmdir(slotPaths[i]) != 0 && errno == ENOTEMPTY) emptied = false;
        if (emptied) break;
        const struct timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    bool anyPartial = false;
    for (int i = 0; i < kPartialWatches; ++i) anyPartial |= partialUsed[i] != 0;
    if (anyPartial) {
        FileId held[1024];
        const int heldCount = openFiles(held, 1024);
        for (int i = 0; i < kPartialWatches; ++i)
            if (partialUsed[i]) removeHeldOpen(partialFolders[i], held, heldCount);
    }
    sayWhy(signalNumber);
    // A slot may hold a private folder, whose files a watch has just removed.
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i]) rmdir(slotPaths[i]);
    errno = savedErrno;
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    mainThread = syscall(SYS_gettid);
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) errorOut = saved;
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        descriptorLimit = files.rlim_cur < 65536 ? static_cast<int>(files.rlim_cur) : 65536;
    static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
    struct sigaction action {};
    action.sa_handler = removeAndRaise;
    // One of them at a time: a second one waits until the first has
    // cleaned up, and then finds the default action.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kSignals) {
        // A signal ignored when the tool started (nohup, a shell's
        // background job) stays ignored: whoever started it asked for that.
        struct sigaction old {};
        if (sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

bool copyInto(char* buffer, std::size_t size, const std::string& text) {
    if (text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

int removeOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof slotPaths[0]) return -1;
    installHandlers();
    for (int i = 0; i < kSlots; ++i) {
        if (slotUsed[i]) continue;
        std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
        slotUsed[i] = 1;
        return i;
    }
    return -1;
}

void forgetOnInterrupt(int slot) {
    if (slot >= 0 && slot < kSlots) slotUsed[slot] = 0;
}

int removeNewOnInterrupt(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    for (int i = 0; i < kWatches; ++i) {
        if (watchUsed[i]) continue;
        Watch& watch = watches[i];
        if (!copyInto(watch.folder, sizeof watch.folder, folder.empty() ? "." : folder) ||
            !copyInto(watch.prefix, sizeof watch.prefix, prefix) || !copyInto(watch.suffix, sizeof watch.suffix, suffix))
            return -1;
        const int fd = open(watch.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        watch.knownCount = 0;
        bool tooMany = false;
        forEachEntry(fd, [&](const Entry& entry) {
            if (!startsAndEnds(entry.name, watch.prefix, watch.suffix)) return;
            if (watch.knownCount == kKnownFiles) tooMany = true;
            else watch.known[watch.knownCount++] = entry.inode;
        });
        close(fd);
        // So many of them already: left alone rather than told apart wrongly.
        if (tooMany) return -1;
        installHandlers();
        watchUsed[i] = 1;
        return i;
    }
    return -1;
}

void forgetNewOnInterrupt(int slot) {
    if (slot >= 0 && slot < kWatches) watchUsed[slot] = 0;
}

int removePartialOnInterrupt(const std::string& folder) {
    for (int i = 0; i < kPartialWatches; ++i) {
        if (partialUsed[i]) continue;
        if (!copyInto(partialFolders[i], sizeof partialFolders[i], folder.empty() ? "." : folder)) return -1;
        installHandlers();
        partialUsed[i] = 1;
        return i;
    }
    return -1;
}

void forgetPartialOnInterrupt(int slot) {
    if (slot >= 0 && slot < kPartialWatches) partialUsed[slot] = 0;
}

}  // namespace cli::os
