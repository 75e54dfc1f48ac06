#include "private_folder.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

#include "file_bytes.h"
#include "partial_files.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The run's folder of private files, made at its first use: a decoder
// thread may ask for it while the main thread does.
std::mutex runLock;
PrivateFolder* runFolder = nullptr;
bool runFolderTried = false;

std::string runFolderPath() {
    std::lock_guard<std::mutex> hold(runLock);
    if (!runFolderTried) {
        runFolderTried = true;
        std::unique_ptr<PrivateFolder> made(new PrivateFolder());
        // Without it the files go loose into the temporary folder, and
        // their own creation names what is wrong there.
        if (makePrivateFolder(made.get(), kFilesFolderHead, true)) runFolder = made.release();
    }
    return runFolder ? runFolder->path : std::string();
}

}  // namespace

std::string randomLetters(int count) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string letters;
    for (int i = 0; i < count; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
    return letters;
}

PrivateFolder::~PrivateFolder() {
    watch.reset();
    os::forgetOnInterrupt(interruptSlot);
    if (path.empty()) return;
    if (filesKnown) {
        os::removeFolder(path);
        return;
    }
    std::error_code ignored;
    fs::remove_all(fs::u8path(path), ignored);
}

bool makePrivateFolder(PrivateFolder* folder, const char* head, bool quiet) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    // Once a run: a temporary folder of many entries takes a while to look
    // through, and what is left there does not change meanwhile.
    static std::once_flag named;
    std::call_once(named, [&base] { warnOfStalePrivateFolders(base.u8string()); });
    const bool pieces = std::string(head) == kPiecesFolderHead;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = head + randomLetters(12);
        const fs::path path = base / name;
        // Created new, never one that was there: a name someone planted
        // fails here and the next is tried.
        if (!fs::create_directory(path, error)) {
            if (error) break;
            continue;
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
        folder->path = path.u8string();
        os::lockFolder(folder->path, &folder->lock);
        // Every file in it is this run's: the pieces, or the private files,
        // each of which starts with "bmpgrid-".
        folder->watch.reset(new os::NewFilesWatch(folder->path, pieces ? "piece_" : "bmpgrid-", ""));
        folder->interruptSlot = os::removeOnInterrupt(folder->path);
        return true;
    }
    if (quiet) return false;
    std::fprintf(stderr, "bmpgrid: cannot create a temporary folder in '%s': %s\n", base.u8string().c_str(),
                 error ? error.message().c_str() : "every name tried exists");
    return false;
}

RunFolder::RunFolder() { placeTemporaries(runFolderPath); }

RunFolder::~RunFolder() {
    placeTemporaries(nullptr);
    std::lock_guard<std::mutex> hold(runLock);
    delete runFolder;
    runFolder = nullptr;
    runFolderTried = false;
}

}  // namespace cli
