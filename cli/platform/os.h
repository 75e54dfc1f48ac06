// The few operating-system services the tool needs beyond the C and C++
// libraries: terminals, files named by UTF-8 paths, private temporary files,
// replacing a file whole, and the descriptor plumbing that lets the tool see
// the libraries' progress lines. One file per platform implements them.
#ifndef BMPGRID_CLI_OS_H
#define BMPGRID_CLI_OS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output_file.h"

namespace cli::os {

// Whether descriptor 1 or 2 is a terminal.
bool isTerminal(int fd);

// The processors this process may run on: those of its affinity where the
// system has one (taskset, a container's CPU set), else all of them; at
// least 1.
int processorsAvailable();

// Whether `path` names the very file, pipe or device that standard output
// is (/dev/stdout, or the file it was sent to).
bool isStandardOutput(const std::string& path);

// fopen() for a UTF-8 path. Null with errno set on failure.
std::FILE* openFile(const std::string& path, const char* mode);

// Opens a file that is to be read as a picture ("rb"), a regular file
// only, without waiting: a FIFO would keep open() waiting for a writer that
// may never come. The type is checked on the open descriptor, so nothing
// can be swapped in between. Null with errno set when it cannot be opened,
// or with *notRegular true (errno EISDIR for a folder) when it is no
// regular file.
std::FILE* openInput(const std::string& path, bool* notRegular);

// Creates a new, empty file that only this user may read, named `stem`
// followed by a random part and `suffix`, and opens it "w+b". On POSIX
// systems the stream holds an exclusive flock() on it until it is closed,
// as every partial file's writer does (see bmpgrid::kPartialMark). Null with
// errno set on failure; *path gets the name on success.
std::FILE* createTemporary(const std::string& stem, std::string* path, const std::string& suffix = std::string());

// Opens the new file that a finished picture is written to before it
// replaces `output`, by the rules the joiner's own output follows: made
// beside the file a symbolic link leads to (the link stays a link), with
// the permissions of the file it replaces or else those of any new file,
// and never through a link that anyone could have planted in a sticky
// folder others may write (EACCES). file->temporary gets its name, or stays
// empty when `output` is written in place (a device, a pipe, no new file
// can be made beside it); file->target the file it is renamed over. What is
// written in place is the very file that was looked at (POSIX: opened
// without following a link at its name, and refused when it was swapped for
// another since). False with errno set on failure.
bool openReplacing(const std::string& output, bmpgrid::OutputFile* file);

// Closes what openReplacing() opened and, when `written` and the close
// succeeded, renames the temporary file over its target; otherwise removes
// it. True when the target now holds every byte.
bool finishReplacing(bmpgrid::OutputFile* file, bool written);

// The file that writing `output` replaces: where its symbolic links lead
// (also to a file that does not exist yet), found by the same walk as the
// joiner's, or `output` itself when the walk fails.
std::string whereLinksLead(const std::string& output);

// False, with errno EACCES, when a symbolic link on the way to `output` is
// one that openReplacing() and the joiner refuse to follow (planted in a
// sticky folder others may write, owned by neither the user nor the
// folder's owner).
bool linksTrusted(const std::string& output);

// Gives a finished temporary file the permissions of a newly created file,
// before it is renamed into place.
void makeShareable(const std::string& path);

// Renames `from` over `to` in one step: `to` is either the old file or the
// new one, never a part. False with errno set on failure.
bool replaceFile(const std::string& from, const std::string& to);

// Keeps a temporary file's name so that an interrupt (Ctrl-C, a request to
// terminate, a closed terminal, a broken pipe, the file size limit) removes
// the file before the process ends (or a private
// folder, once the files watched in it are removed). Returns a slot for
// forgetOnInterrupt(), or -1 when every slot is taken.
int removeOnInterrupt(const std::string& path);
void forgetOnInterrupt(int slot);

// The temporary files a library call makes under names of its own beside
// what it writes (a piece's or the output's name, a dot, more, ".tmp"),
// which it would leave behind if an interrupt ended it: an interrupt
// removes every file in `folder` whose name starts with `prefix` and ends
// with `suffix` and that was not there when this was called. Returns a slot
// for forgetNewOnInterrupt(), or -1 when nothing can be watched. A signal
// that was ignored when the tool started stays ignored throughout.
int removeNewOnInterrupt(const std::string& folder, const std::string& prefix, const std::string& suffix);
void forgetNewOnInterrupt(int slot);

// removeNewOnInterrupt() for as long as the holder lives. Only for a folder
// or a prefix of names that no one but this process makes (a private
// folder, a random name of its own).
struct NewFilesWatch {
    NewFilesWatch(const std::string& folder, const std::string& prefix, const std::string& suffix)
        : slot(removeNewOnInterrupt(folder, prefix, suffix)) {}
    ~NewFilesWatch() { forgetNewOnInterrupt(slot); }
    NewFilesWatch(const NewFilesWatch&) = delete;
    NewFilesWatch& operator=(const NewFilesWatch&) = delete;
    int slot;
};

// The partial files (names with bmpgrid::kPartialMark, ending in ".tmp")
// that a library call writes beside a piece or an output in `folder`, a
// folder others may write into too: an interrupt removes those this process
// holds open at that moment, and no other, so that another process's
// partial file beside the same output stays. Returns a slot for
// forgetPartialOnInterrupt(), or -1 when nothing can be watched.
int removePartialOnInterrupt(const std::string& folder);
void forgetPartialOnInterrupt(int slot);

// removePartialOnInterrupt() for as long as the holder lives.
struct PartialFilesWatch {
    explicit PartialFilesWatch(const std::string& folder) : slot(removePartialOnInterrupt(folder)) {}
    ~PartialFilesWatch() { forgetPartialOnInterrupt(slot); }
    PartialFilesWatch(const PartialFilesWatch&) = delete;
    PartialFilesWatch& operator=(const PartialFilesWatch&) = delete;
    int slot;
};

// Whether a live writer holds a partial file's lock (POSIX flock(); Windows
// has none, and a file is never told to be in use there): true when
// another open of `path` holds an exclusive lock now, or when that cannot
// be told (the file cannot be opened).
bool inUse(const std::string& path);

// Takes that lock on a file this process has open (POSIX; nothing on
// Windows), held until the stream is closed.
void lockStream(std::FILE* file);

// Removes a file that a killed process left: true once it is gone (or was
// already), false with errno EBUSY when a live writer holds it, or with the
// system's reason. The file is held locked while it is removed, so that a
// writer who has just made it, and locks it, finds it gone and makes another.
bool removeLeftover(const std::string& path);

// Whether this user may write `path` (a file, or a folder to create files
// in); false with errno set when not.
bool canWrite(const std::string& path);

// The bytes this user may still write on the file system that holds
// `path` (a file or a folder that exists). False with errno set when the
// system cannot tell.
bool freeSpace(const std::string& path, std::uint64_t* bytes);

// Removes a file; false with errno set on failure.
bool removeFile(const std::string& path);

// Removes an empty folder; false with errno set on failure (one that still
// holds files stays).
bool removeFolder(const std::string& path);

// The system's text for an errno value.
std::string reason(int error);

// Descriptor plumbing. Each returns -1 or false on failure.
int duplicate(int fd);
bool redirect(int from, int onto);  // makes `onto` refer to what `from` does
bool makePipe(int fds[2]);          // [0] reads, [1] writes
long readSome(int fd, char* buffer, std::size_t size);  // 0 at the end
bool writeAll(int fd, const char* data, std::size_t size);
void closeDescriptor(int fd);

// The regular file of this user's in the folder of `stem` whose name
// starts with the last name of `stem` and that a writer holds locked (a
// partial file it is making there), opened for reading, never through a
// link; null when there is none (yet). Windows: always null.
std::FILE* openFileStarting(const std::string& stem);

// The bytes an open file holds now; false with errno set.
bool sizeNow(std::FILE* file, std::uint64_t* bytes);

// Whether two open files are one file.
bool sameFile(std::FILE* one, std::FILE* other);

}  // namespace cli::os

#endif
