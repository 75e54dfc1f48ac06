// Runs a fuzz target over files instead of under libFuzzer, so that any
// compiler can build it and the tests can replay the corpus and every
// input a fuzzer once found: replay FILE_OR_FOLDER...
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replayFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0, replayed = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
            DIR* dir = opendir(argv[i]);
            while (const dirent* entry = dir ? readdir(dir) : nullptr) {
                if (entry->d_name[0] == '.') continue;
                failures += replayFile(std::string(argv[i]) + "/" + entry->d_name);
                ++replayed;
            }
            if (dir) closedir(dir);
        } else {
            failures += replayFile(argv[i]);
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", replayed);
    return failures == 0 && replayed > 0 ? 0 : 1;
}
