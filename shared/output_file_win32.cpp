// rand_s(), the C runtime's call into the system's random source.
#define _CRT_RAND_S
#include <stdlib.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output_file.h"

namespace bmpgrid {
namespace {

enum class Way { replace, inPlace, refuse };

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// How `path` is written: replaced when it is a file on a disk that we may
// replace, or does not exist yet. Devices (NUL, CON, \\.\ names) and pipes
// are written directly, and a read-only file stays refused as it would be
// by a direct open. A link at a piece's name (replaceLink) is replaced by
// the rename, which acts on the link itself, and is never opened.
Way wayFor(const char* path, LinkRule links) {
    if (*path == '\0') return Way::inPlace;  // names no file; the open fails as it always did
    if (std::strncmp(path, "\\\\.\\", 4) == 0 || std::strncmp(path, "//./", 4) == 0) return Way::inPlace;
    const DWORD attributes = GetFileAttributesA(path);
    if (links == LinkRule::replaceLink && isLink(attributes))
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Way::refuse : Way::replace;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return Way::inPlace;
    // Reserved device names exist in every folder: ask the handle what it is.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

enum class Made { made, noRoom, failed };

// Creates a new file beside `path`, named after it with a random part from
// the system's random source, so that no one can plant its name in advance.
// ANSI paths end at MAX_PATH: where the long name would pass it, a short one
// in the same folder (bmpgrid-partial-<random>.tmp) is used. `noRoom` when
// the folder takes no new file; `failed` when no name of ours could be made.
Made createTemporary(const char* path, OutputFile* output) {
    static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string folder = folderOf(path);
    const std::string beside = std::string(path) + kPartialMark;
    const std::string stem = beside.size() + 14 < MAX_PATH ? beside : folder + (kPartialMark + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 10; ++i) {
            unsigned int value = 0;
            if (rand_s(&value) != 0) return Made::failed;
            name.push_back(kLetters[value % 36]);
        }
        name += ".tmp";
        const HANDLE handle =
            CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
            DeleteFileA(name.c_str());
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
        if (made == Made::failed || (links == LinkRule::replaceLink && isLink(GetFileAttributesA(path))))
            return false;
    }
    output->stream.reset(std::fopen(path, "wb"));
    return output->stream != nullptr;
}

namespace {

// Puts the temporary file in place of the target. While another program
// has the target open, Windows refuses to replace it; readers of pieces and
// outputs hold them for moments, so the rename is tried again for up to
// about two seconds before it counts as failed.
bool replaceTarget(const OutputFile& output) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (MoveFileExA(output.temporary.c_str(), output.target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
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
    DeleteFileA(output->temporary.c_str());
    return false;
}

// Links on Windows need a privilege to make, and the system resolves them
// itself when the output is opened: what can be told before the work is a
// link at the output's name that leads into a folder that does not exist.
bool checkOutputPath(const char* path, int* errorNumber) {
    if (*path == '\0' || !isLink(GetFileAttributesA(path))) return true;
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return true;
    *errorNumber = ENOENT;
    return false;
}

}  // namespace bmpgrid
