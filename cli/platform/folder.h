// A folder opened once, so that what is done in it stays in it: a slice
// checks OUTDIR, opens it, and makes, renames and removes its pieces
// through what it opened, so that OUTDIR swapped for a link halfway cannot
// send the rest of the pieces (or --clean's removals) somewhere else.
#ifndef BMPGRID_CLI_FOLDER_H
#define BMPGRID_CLI_FOLDER_H

#include <string>

namespace cli::os {

struct OpenFolder {
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();
    // A name of the opened folder itself for as long as this lives (where
    // the system has one: a path through the open descriptor), else the
    // path it was opened by. Files are named under it with a '/'.
    std::string path;
    int descriptor = -1;
};

// Opens the folder `path` leads to. False with errno set when it cannot be
// opened, and with EACCES when a symbolic link on the way is one the tool
// does not follow (planted in a sticky folder others may write, owned by
// neither the user nor that folder's owner), or when the names changed
// while it was being opened, so that what was opened is not what they
// lead to now.
bool openFolder(const std::string& path, OpenFolder* folder);

// Marks a private folder as in use for as long as `lock` lives (a lock the
// system drops when the process ends, however it ends). False where it
// cannot be taken.
bool lockFolder(const std::string& path, OpenFolder* lock);

// Whether `path` is a folder of this user's (not a link) that no live
// process holds lockFolder()'s lock on: one left by a process that was
// killed. Where locks are not kept, none is.
bool abandonedFolder(const std::string& path);

}  // namespace cli::os

#endif
