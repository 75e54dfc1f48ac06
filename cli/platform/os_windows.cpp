// Windows: paths are UTF-16 to the system, so every UTF-8 path is widened
// before it is opened, and a long one put in the form that passes MAX_PATH,
// as the libraries do; descriptors come from the C runtime's io layer.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "os.h"
#include "output_file.h"
#include "system_path_win32.h"
#include "utf16.h"

namespace cli::os {
namespace {

std::wstring widePath(const std::string& path) {
    WideString wide;
    if (!toUtf16(path, &wide)) return std::wstring();
    const bmpgrid::HeapWide form = bmpgrid::systemForm(std::wstring(wide.begin(), wide.end()).c_str());
    return form ? std::wstring(form.get()) : std::wstring();
}

// A slice of a decoded picture holds up to two private files at once,
// besides its folders.
constexpr int kSlots = 16;
wchar_t slotPaths[kSlots][4096];
volatile std::sig_atomic_t slotUsed[kSlots];

extern "C" void removeAndRaise(int signalNumber) {
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i]) DeleteFileW(slotPaths[i]);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

int removeOnInterrupt(const std::string& path) {
    const std::wstring wide = widePath(path);
    if (wide.empty() || wide.size() >= 4096) return -1;
    static bool installed = false;
    if (!installed) {
        installed = true;
        // A signal ignored when the tool started stays ignored.
        for (const int signalNumber : {SIGINT, SIGTERM})
            if (std::signal(signalNumber, removeAndRaise) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
    }
    for (int i = 0; i < kSlots; ++i) {
        if (slotUsed[i]) continue;
        std::memcpy(slotPaths[i], wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        slotUsed[i] = 1;
        return i;
    }
    return -1;
}

void forgetOnInterrupt(int slot) {
    if (slot >= 0 && slot < kSlots) slotUsed[slot] = 0;
}

// Not watched here: Ctrl-C reaches a Windows console program on a thread
// of its own, and the joiner's temporary files are left as before.
int removeNewOnInterrupt(const std::string&, const std::string&, const std::string&) { return -1; }
void forgetNewOnInterrupt(int) {}
int removePartialOnInterrupt(const std::string&) { return -1; }
void forgetPartialOnInterrupt(int) {}

bool isTerminal(int fd) { return _isatty(fd) != 0; }

int processorsAvailable() {
    // The processors of the process's affinity mask (within its group).
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Windows has no name for descriptor 1 that a user would give.
bool isStandardOutput(const std::string& path) {
    std::error_code unknown;
    return std::filesystem::equivalent(std::filesystem::u8path(path), std::filesystem::path("/dev/fd/1"), unknown);
}

std::FILE* openFile(const std::string& path, const char* mode) {
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(widePath(path).c_str(), wideMode.c_str());
}

// Opening a pipe or a device does not wait here, so the type is checked
// on the open stream.
std::FILE* openInput(const std::string& path, bool* notRegular) {
    *notRegular = false;
    std::FILE* file = _wfopen(widePath(path).c_str(), L"rb");
    if (!file) {
        // A folder cannot be opened as a file at all.
        DWORD attributes = GetFileAttributesW(widePath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            *notRegular = true;
            errno = EISDIR;
        }
        return nullptr;
    }
    struct _stat64 st;
    const bool known = _fstat64(_fileno(file), &st) == 0;
    if (!known || (st.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        *notRegular = known;
        errno = !known ? EIO : (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : EINVAL;
        return nullptr;
    }
    return file;
}

std::FILE* createTemporary(const std::string& stem, std::string* path, const std::string& suffix) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) name += kLetters[pick() % 36];
        name += suffix;
        int fd = -1;
        const errno_t opened = _wsopen_s(&fd, widePath(name).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                                         _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (opened == EEXIST) continue;
        if (opened != 0) {
            errno = opened;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "w+b");
        if (!file) {
            _close(fd);
            _wremove(widePath(name).c_str());
            return nullptr;
        }
        *path = name;
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

// Windows has no sticky folders: whoever may make a link there may write.
bool linksTrusted(const std::string&) { return true; }

// Links need a privilege to make on Windows, and files inherit the folder's
// access rules: a private file beside OUTPUT is all it takes.
std::string whereLinksLead(const std::string& output) {
    std::error_code error;
    const std::filesystem::path given = std::filesystem::u8path(output);
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(given, error))) return output;
    const std::filesystem::path resolved = std::filesystem::canonical(given, error);
    return error ? output : resolved.u8string();
}

// A device or a pipe is written directly.
bool openReplacing(const std::string& output, bmpgrid::OutputFile* file) {
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(output), ignored);
    file->target = output;
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        file->stream.reset(openFile(output, "wb"));
        return file->stream != nullptr;
    }
    file->stream.reset(createTemporary(bmpgrid::partialStem(output), &file->temporary, ".tmp"));
    return file->stream != nullptr;
}

bool finishReplacing(bmpgrid::OutputFile* file, bool written) {
    const bool closed = !file->stream || bmpgrid::closeChecked(file->stream);
    if (file->temporary.empty()) return closed && written;
    const bool done = closed && written && replaceFile(file->temporary, file->target);
    if (!done) removeFile(file->temporary);
    file->temporary.clear();
    return done;
}

// No locks are asked about on Windows: every partial file counts as left.
bool inUse(const std::string&) { return false; }
void lockStream(std::FILE*) {}
bool removeLeftover(const std::string& path) { return removeFile(path) || errno == ENOENT; }

void makeShareable(const std::string&) {}  // files inherit the folder's access rules

bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

bool canWrite(const std::string& path) { return _waccess(widePath(path).c_str(), 2) == 0; }

bool freeSpace(const std::string& path, std::uint64_t* bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(widePath(path).c_str(), &available, nullptr, nullptr)) {
        errno = EIO;
        return false;
    }
    *bytes = available.QuadPart;
    return true;
}

bool removeFile(const std::string& path) { return _wremove(widePath(path).c_str()) == 0; }

bool removeFolder(const std::string& path) {
    if (RemoveDirectoryW(widePath(path).c_str())) return true;
    errno = GetLastError() == ERROR_DIR_NOT_EMPTY ? ENOTEMPTY : EACCES;
    return false;
}

std::string reason(int error) { return std::strerror(error); }

int duplicate(int fd) { return _dup(fd); }

bool redirect(int from, int onto) { return _dup2(from, onto) == 0; }

bool makePipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY) == 0; }

// The joiner's partial file is not followed as it grows here (see
// mayOverlap()).
std::FILE* openFileStarting(const std::string&) { return nullptr; }

bool sizeNow(std::FILE* file, std::uint64_t* bytes) {
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) return false;
    *bytes = std::uint64_t(st.st_size);
    return true;
}

bool sameFile(std::FILE*, std::FILE*) { return false; }

long readSome(int fd, char* buffer, std::size_t size) {
    return _read(fd, buffer, static_cast<unsigned>(size > 65536 ? 65536 : size));
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const int put = _write(fd, data, static_cast<unsigned>(size > 65536 ? 65536 : size));
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void closeDescriptor(int fd) { _close(fd); }

}  // namespace cli::os
