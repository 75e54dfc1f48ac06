// rand_s(), the C runtime's call into the system's random source.
#define _CRT_RAND_S
#include <stdlib.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "system_path_win32.h"

namespace bmpgrid {
namespace {

enum class Way { replace, inPlace, refuse };

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The system's calls on a narrow path, through the wide ones, which take a
// path of any length (see system_path_win32.h); a path that cannot be
// widened is one that names no file.
DWORD attributesOf(const char* path) {
    const HeapWide name = systemPath(path);
    if (!name) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(name.get());
}

HANDLE openHandle(const char* path, DWORD access, DWORD share, DWORD creation, DWORD flags) {
    const HeapWide name = systemPath(path);
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(name.get(), access, share, nullptr, creation, flags, nullptr);
}

void removeFile(const char* path) {
    const HeapWide name = systemPath(path);
    if (name) DeleteFileW(name.get());
}

// How `path` is written: replaced when it is a file on a disk that we may
// replace, or does not exist yet. Devices (NUL, CON, \\.\ names) and pipes
// are written directly, and a read-only file stays refused as it would be
// by a direct open. A link at a piece's name (replaceLink) is replaced by
// the rename, which acts on the link itself, and is never opened.
Way wayFor(const char* path, LinkRule links) {
    if (*path == '\0') return Way::inPlace;  // names no file; the open fails as it always did
    if (std::strncmp(path, "\\\\.\\", 4) == 0 || std::strncmp(path, "//./", 4) == 0) return Way::inPlace;
    const DWORD attributes = attributesOf(path);
    if (links == LinkRule::replaceLink && isLink(attributes))
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Way::refuse : Way::replace;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return Way::inPlace;
    // Reserved device names exist in every folder: ask the handle what it is.
    const HANDLE handle =
        openHandle(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? Way::replace : Way::inPlace;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return disk ? Way::replace : Way::inPlace;
}

// The folder part of `path` (empty for a bare name), where the temporary
// file must be made for the replace to stay on one volume.
std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (!slash || (backslash && backslash > slash)) slash = backslash;
    if (!slash) return std::string();
    return std::string(path, static_cast<std::size_t>(slash - path) + 1);
}

// The bytes of a name in UTF-8, what a Linux file system (and so wine's
// files) counts: never fewer than the UTF-16 units NTFS counts. A name
// that cannot be widened counts as too long.
std::size_t utf8Bytes(const char* name) {
    const HeapWide wide = widePath(name);
    if (!wide) return SIZE_MAX;
    std::size_t bytes = 0;
    for (const wchar_t* unit = wide.get(); *unit != L'\0'; ++unit) {
        const bool surrogate = *unit >= 0xD800 && *unit <= 0xDFFF;  // a pair makes 4 bytes
        bytes += *unit < 0x80 ? 1 : *unit < 0x800 || surrogate ? 2 : 3;
    }
    return bytes;
}

// File systems take names of up to 255 characters.
constexpr std::size_t kLongestName = 255;

enum class Made { made, noRoom, failed };

// Creates a new file beside `path`, named after it with a random part from
// the system's random source, so that no one can plant its name in advance.
// Where the name of `path` leaves no room for the marks and the random part
// (31 bytes), a short name in the same folder (bmpgrid-partial-<random>.tmp)
// is used. The length of the whole path does not matter: the wide calls take
// any. `noRoom` when the folder takes no new file; `failed` when no name of
// ours could be made.
Made createTemporary(const char* path, OutputFile* output) {
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string folder = folderOf(path);
    const std::string beside = std::string(path) + kPartialMark;
    constexpr std::size_t kAdded = sizeof kPartialMark - 1 + 10 + 4;  // the marks, the random part, ".tmp"
    const std::size_t ownName = utf8Bytes(path + folder.size());
    const std::string stem =
        ownName != SIZE_MAX && ownName + kAdded <= kLongestName ? beside : folder + (kPartialMark + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 10; ++i) {
            unsigned int value = 0;
            if (rand_s(&value) != 0) return Made::failed;
            name.push_back(kLetters[value % 36]);
        }
        name += ".tmp";
        const HANDLE handle = openHandle(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return Made::noRoom;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (!stream) {
            if (fd < 0) {
                CloseHandle(handle);
            } else {
                _close(fd);
            }
            removeFile(name.c_str());
            return Made::failed;
        }
        output->stream.reset(stream);
        output->temporary = name;
        output->target = path;
        return Made::made;
    }
    return Made::failed;
}

}  // namespace

// The descriptors are POSIX's; Windows keeps nothing open beside the stream.
OutputFile::~OutputFile() = default;

bool openReplacement(const char* path, LinkRule links, OutputFile* output) {
    const Way way = wayFor(path, links);
    if (way == Way::refuse) return false;
    if (way == Way::replace) {
        const Made made = createTemporary(path, output);
        if (made == Made::made) return true;
        // A link is never written through, which would follow it.
        if (made == Made::failed || (links == LinkRule::replaceLink && isLink(attributesOf(path))))
            return false;
    }
    // In place, through the same wide name as every other call here: the
    // C runtime's fopen() takes a long path only where the system lets it.
    const HeapWide name = systemPath(path);
    if (!name) return false;
    output->stream.reset(_wfopen(name.get(), L"wb"));
    return output->stream != nullptr;
}

namespace {

// Puts the temporary file in place of the target. While another program
// has the target open, Windows refuses to replace it; readers of pieces and
// outputs hold them for moments, so the rename is tried again for up to
// about two seconds before it counts as failed.
bool replaceTarget(const OutputFile& output) {
    const HeapWide from = systemPath(output.temporary.c_str());
    const HeapWide to = systemPath(output.target.c_str());
    if (!from || !to) return false;
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (MoveFileExW(from.get(), to.get(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        Sleep(10);
    }
    return false;
}

}  // namespace

bool finishOutput(OutputFile* output, bool written) {
    const bool closed = closeChecked(output->stream);
    if (output->temporary.empty()) return closed && written;
    if (closed && written && replaceTarget(*output)) return true;
    removeFile(output->temporary.c_str());
    return false;
}

// Links on Windows need a privilege to make, and the system resolves them
// itself when the output is opened: what can be told before the work is a
// link at the output's name that leads into a folder that does not exist.
bool checkOutputPath(const char* path, int* errorNumber) {
    if (*path == '\0' || !isLink(attributesOf(path))) return true;
    const HANDLE handle = openHandle(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return true;
    *errorNumber = ENOENT;
    return false;
}

}  // namespace bmpgrid
