// On ELF systems a function that the program itself defines takes the place
// of the shared C library's for every shared library loaded with it: the
// joiner's call to rand() lands here.
#include <cstdlib>

#include "scripted_rand.h"

// Visible, whatever the build hides: only an exported definition interposes.
extern "C" __attribute__((visibility("default"))) int rand() noexcept { return fixture::scriptedRand(); }

namespace fixture {

bool installScriptedRand(std::string* why) {
    // The interposition is made by the dynamic linker; check that it took.
    const int before = scriptedRandCalls();
    (void)std::rand();
    if (scriptedRandCalls() != before + 1) {
        *why = "rand() is not this program's own";
        return false;
    }
    return true;
}

}  // namespace fixture
