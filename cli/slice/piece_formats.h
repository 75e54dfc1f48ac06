// Pieces as PNG or JPEG files (slice --format png|jpeg): the slicer writes
// its BMP pieces into a private temporary folder, and each is encoded into
// OUTDIR as piece_<r>_<c>.png or .jpg (piece_encoding.h), through a
// temporary file beside it that replaces an older piece only once complete.
#ifndef BMPGRID_CLI_PIECE_FORMATS_H
#define BMPGRID_CLI_PIECE_FORMATS_H

#include <memory>
#include <string>

#include "codecs.h"
#include "folder.h"
#include "os.h"

namespace cli {

// A folder only this user may enter, removed with what it holds when the
// holder goes; an interrupt removes the pieces in it. Locked while it lives
// (os::lockFolder), so that one a killed slice left is told from one in use.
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

// The ending of piece files in `format`: .bmp, .png or .jpg.
const char* pieceEnding(PictureFormat format);

// The name of a piece in `format` (.png, .jpg) under OUTDIR.
std::string encodedPieceName(const std::string& outDir, int row, int column, PictureFormat format);

}  // namespace cli

#endif
