// Runs a fuzz target over files instead of under libFuzzer, so that any
// compiler can build it and the tests can replay the corpus and every
// input a fuzzer once found: replay FILE_OR_FOLDER...
//
// Every entry of a folder (but those whose names start with '.') must be a
// regular file that reads whole; a folder that cannot be read to its end
// fails the replay rather than replaying fewer inputs. One line per
// argument tells how many inputs came from it, so that a caller can check
// the count against the files it sees there.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replayFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "replay: %s is not a regular file\n", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<std::uint64_t>(st.st_size)) {
        std::fprintf(stderr, "replay: read %zu of the %lld bytes of %s\n", bytes.size(),
                     static_cast<long long>(st.st_size), path.c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

// The names in a folder, sorted so that every run replays in one order.
// False when the folder cannot be opened or read to its end.
bool listFolder(const std::string& folder, std::vector<std::string>* names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) break;
        if (entry->d_name[0] != '.') names->push_back(entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(dir);
    std::sort(names->begin(), names->end());
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0, replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        struct stat st;
        int fromHere = 0;
        if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::vector<std::string> names;
            if (!listFolder(arg, &names)) {
                std::fprintf(stderr, "replay: cannot read the folder %s\n", arg.c_str());
                ++failures;
            }
            for (const std::string& name : names) {
                if (!replayFile(arg + "/" + name)) ++failures;
                ++fromHere;
            }
        } else {
            if (!replayFile(arg)) ++failures;
            ++fromHere;
        }
        std::fprintf(stderr, "replayed %d inputs from %s\n", fromHere, arg.c_str());
        replayed += fromHere;
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return failures == 0 && replayed > 0 ? 0 : 1;
}
