#include <algorithm>
#include <cstdlib>
#include <thread>

#include "codecs.h"

namespace cli {

int encodingThreads(int jobs) {
    int threads = std::min(int(std::thread::hardware_concurrency()), kMaxEncodingThreads);
    if (const char* asked = std::getenv("BMPGRID_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(asked, &end, 10);
        if (end != asked && *end == '\0' && n >= 1 && n <= 64) threads = int(n);
    }
    return std::max(1, std::min(threads, jobs));
}

}  // namespace cli
