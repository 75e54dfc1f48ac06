#include <windows.h>

#include <cstdio>
#include <cstring>

#include "output_file.h"

namespace bmpgrid {
namespace {

// True when `path` is a file on a disk that we may replace, or does not
// exist yet. Devices (NUL, CON, \\.\ names) and pipes are written directly,
// and a read-only file stays refused as it would be by a direct open.
bool replaceable(const char* path) {
    if (*path == '\0') return false;  // names no file; the open fails as it always did
    if (std::strncmp(path, "\\\\.\\", 4) == 0 || std::strncmp(path, "//./", 4) == 0) return false;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    // Reserved device names exist in every folder: ask the handle what it is.
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return disk;
}

// The folder part of `path` ("." for a bare name), where the temporary file
// must be made for the replace to stay on one volume.
std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (!slash || (backslash && backslash > slash)) slash = backslash;
    if (!slash) return ".";
    return std::string(path, static_cast<std::size_t>(slash - path) + 1);
}

}  // namespace

bool openOutput(const char* path, OutputFile* output) {
    if (replaceable(path)) {
        char name[MAX_PATH];
        // Creates a new empty file of a unique name in the folder.
        if (GetTempFileNameA(folderOf(path).c_str(), "bmj", 0, name) != 0) {
            output->stream.reset(std::fopen(name, "wb"));
            if (output->stream) {
                output->temporary = name;
                output->target = path;
                return true;
            }
            DeleteFileA(name);
        }
    }
    output->stream.reset(std::fopen(path, "wb"));
    return output->stream != nullptr;
}

bool finishOutput(OutputFile* output, bool written) {
    const bool closed = closeChecked(output->stream);
    if (output->temporary.empty()) return closed && written;
    if (closed && written &&
        MoveFileExA(output->temporary.c_str(), output->target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    DeleteFileA(output->temporary.c_str());
    return false;
}

}  // namespace bmpgrid
