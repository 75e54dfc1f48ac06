// Writing a file so that a failure never spoils the one it replaces: a
// regular file (or one that does not exist yet) is written as a new
// temporary file beside it, of a random name made with O_EXCL, which
// replaces it by one rename once every byte is written and closed. Anything
// else that can be opened for writing (a device, a pipe) is written
// directly, as is a file beside which no temporary file can be made.
#ifndef BMPGRID_SHARED_OUTPUT_FILE_H
#define BMPGRID_SHARED_OUTPUT_FILE_H

#include <cstddef>
#include <string>
#include <utility>

#include "heap.h"

namespace bmpgrid {

// What every temporary file written beside a piece or an output has between
// that file's name and its random part (and ".tmp" after it), so that one
// left by a process that was killed says what it is:
// out.bmp.bmpgrid-partial-k3v9q0x2m1za.tmp. On POSIX systems its writer
// holds an exclusive flock() on it for as long as it has it open, so that
// a file nobody holds locked is one a killed process left.
constexpr const char kPartialMark[] = ".bmpgrid-partial-";

// The longest name a folder entry takes on the systems we write to.
constexpr std::size_t kLongestName = 255;

// The start of every partial file's name beside `path`: its folder, its last
// name and kPartialMark. A last name too long to leave room for the mark, a
// random part of 12 and ".tmp" within kLongestName bytes is cut (at a
// character's first byte, for UTF-8), so that a temporary name always fits:
// the last name given is at most 222 bytes.
std::string partialStem(const std::string& path);

struct OutputFile {
    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept { swap(other); }
    OutputFile& operator=(OutputFile&& other) noexcept {
        swap(other);
        return *this;
    }
    ~OutputFile();  // closes the descriptors below; finishOutput() is what removes or renames
    void swap(OutputFile& other) noexcept {
        stream.swap(other.stream);
        temporary.swap(other.temporary);
        target.swap(other.target);
        std::swap(folder, other.folder);
        std::swap(temporaryName, other.temporaryName);
        std::swap(targetName, other.targetName);
    }
    FileHandle stream;
    std::string temporary;  // empty when the stream writes the output itself
    std::string target;     // the file the temporary one is to replace
    // POSIX, a joined output's: the folder both are in, opened once when
    // the output was planned, so that a name swapped on the way to it later
    // cannot move the rename elsewhere; and their names in it.
    int folder = -1;
    std::string temporaryName;
    std::string targetName;
};

// What becomes of a symbolic link at the name being written.
enum class LinkRule {
    // The joined picture: the file the link leads to is replaced and the
    // link stays a link, as the user who made the link meant. A link in a
    // sticky folder that others may write (such as /tmp), owned neither by
    // the caller nor by the folder's owner, is refused: anyone could have
    // planted it there, and following it would let them choose which file
    // a join run by someone else replaces.
    followLink,
    // A piece: the link itself is replaced by the new file, and what it led
    // to is never opened. When no temporary file can be made beside it the
    // open fails, since writing in place would follow the link.
    replaceLink,
};

// Opens the stream a file is written to. False when the file can be
// neither replaced nor created (or is a link refused as above); nothing is
// then left behind. Without a temporary file beside it (a folder that
// takes no new file, another user's file in a sticky folder), an existing
// regular file is written in place, a link only under followLink; any other
// failure to make the temporary file fails the open. What is written in
// place is opened without following a link at its name and must be the
// very file that was looked at when the way was chosen (a file, a device, a
// pipe swapped for another thing in between fails the open, EACCES), so
// that no one who may rename names in its folder can choose what is
// written.
bool openReplacement(const char* path, LinkRule links, OutputFile* output);

// The joined picture's output.
inline bool openOutput(const char* path, OutputFile* output) {
    return openReplacement(path, LinkRule::followLink, output);
}

// Closes the stream and, when `written` and the close succeeded, puts the
// temporary file in place of the target. True when the output now holds
// every byte. Otherwise the temporary file is removed, so an output that
// existed is exactly as it was (a direct write cannot promise that):
// finishOutput(output, false) is how an opened output is abandoned.
bool finishOutput(OutputFile* output, bool written);

// Checks, before any work, the symbolic links on the way to a followLink
// output: false, with the system's reason in *errorNumber (an errno value),
// when a link leads into a folder that does not exist, or links make a
// loop. Whatever fails without a link on the way (a missing folder named
// as such) is left for openOutput() to find, as it always was.
bool checkOutputPath(const char* path, int* errorNumber);

}  // namespace bmpgrid

#endif
