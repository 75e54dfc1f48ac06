// Private folders among the system's temporary files: the BMP pieces a
// PNG or JPEG slice encodes from, and the set of pieces a join gives the
// joiner where the user's own will not do. Each is locked while its run
// lives, so that one a killed run left is told from one in use, and named
// by the next run that makes one.
#ifndef BMPGRID_CLI_PRIVATE_FOLDER_H
#define BMPGRID_CLI_PRIVATE_FOLDER_H

#include <memory>
#include <string>

#include "folder.h"
#include "os.h"

namespace cli {

// A folder only this user may enter, removed with what it holds when the
// holder goes; an interrupt removes the pieces in it. Locked while it lives
// (os::lockFolder), so that one a killed run left is told from one in use.
struct PrivateFolder {
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();
    std::string path;
    std::unique_ptr<os::NewFilesWatch> watch;  // its files
    int interruptSlot = -1;                     // the folder itself
    os::OpenFolder lock;
    // Its owner removes the files it knows it put there, and only the
    // empty folder goes with the holder: a folder inside OUTDIR may lie on
    // a path longer than the C++ runtime lists right on every system.
    bool filesKnown = false;
};

// Makes one in the system's temporary folder, after naming the ones there
// that killed runs left. Prints the error line and returns false on failure.
bool makePrivateFolder(PrivateFolder* folder);

// `count` random letters and digits for a private name, which the caller
// creates exclusively (trying another when it exists).
std::string randomLetters(int count);

}  // namespace cli

#endif
