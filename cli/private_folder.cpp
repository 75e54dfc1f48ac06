#include "private_folder.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "partial_files.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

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

bool makePrivateFolder(PrivateFolder* folder) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    warnOfStalePrivateFolders(base.u8string());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "bmpgrid-pieces-" + randomLetters(12);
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
        folder->watch.reset(new os::NewFilesWatch(folder->path, "piece_", ""));
        folder->interruptSlot = os::removeOnInterrupt(folder->path);
        return true;
    }
    std::fprintf(stderr, "bmpgrid: cannot create a temporary folder in '%s': %s\n", base.u8string().c_str(),
                 error ? error.message().c_str() : "every name tried exists");
    return false;
}

}  // namespace cli
