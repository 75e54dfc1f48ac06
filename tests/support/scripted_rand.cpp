#include <atomic>
#include <cstdlib>
#include <mutex>

#include "scripted_rand.h"

namespace fixture {

namespace {

std::mutex scriptLock;
std::vector<int> script;
std::size_t next = 0;
std::atomic<int> calls{0};

}  // namespace

int scriptedRand() {
    std::lock_guard<std::mutex> hold(scriptLock);
    ++calls;
    if (script.empty()) return 0;
    const int draw = script[next++ % script.size()];
    return static_cast<int>(static_cast<unsigned>(draw) * ((static_cast<unsigned>(RAND_MAX) + 1u) / 32768u));
}

bool scriptRand(const std::vector<int>& draws, std::string* why) {
    // Installed first: installing may try a call, which must not use a draw.
    if (!installScriptedRand(why)) return false;
    std::lock_guard<std::mutex> hold(scriptLock);
    script = draws;
    next = 0;
    calls = 0;
    return true;
}

int scriptedRandCalls() { return calls; }

}  // namespace fixture
