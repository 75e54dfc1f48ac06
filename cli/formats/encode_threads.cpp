#include <algorithm>
#include <cstdlib>

#include "codecs.h"
#include "os.h"

namespace cli {

int encodingThreads(int jobs) {
    // The processors this process may use, not the machine's: under
    // taskset or in a container limited to two, eight threads would only
    // take turns, each with its strips in memory.
    int threads = std::min(os::processorsAvailable(), kMaxEncodingThreads);
    if (const char* asked = std::getenv("BMPGRID_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(asked, &end, 10);
        if (end != asked && *end == '\0' && n >= 1 && n <= 64) threads = int(n);
    }
    return std::max(1, std::min(threads, jobs));
}

}  // namespace cli
