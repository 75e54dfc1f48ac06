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

// The names private folders start with: the pieces of a slice or a join,
// and the other private files of a run.
constexpr const char* kPiecesFolderHead = "bmpgrid-pieces-";
constexpr const char* kFilesFolderHead = "bmpgrid-files-";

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

// Makes one in the system's temporary folder, named `head` and random
// letters, after naming the ones there that killed runs left (once a run).
// Prints the error line (unless `quiet`) and returns false on failure.
bool makePrivateFolder(PrivateFolder* folder, const char* head = kPiecesFolderHead, bool quiet = false);

// The private files of a slice or a join that go among the system's
// temporary files (a decoded source's BMP copy, its rows of pieces, a copy
// of standard input, a joined picture to encode) go into one private folder
// of the run while one of these lives, made at the first such file, so
// that what a killed run leaves is named by the next as its folders are.
// Without one (or when the folder cannot be made) they go loose into the
// temporary folder.
struct RunFolder {
    RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();  // removes the folder: every file in it is gone by then
};

// `count` random letters and digits for a private name, which the caller
// creates exclusively (trying another when it exists).
std::string randomLetters(int count);

}  // namespace cli

#endif
