// A rand() of the tests' own for the joiner library, so that a tilted join
// gets the same draws under every C runtime (whose rand() sequences
// differ). Each platform installs it its own way: on ELF systems the test
// program's own rand() takes the place of the C library's in every shared
// library; on Windows the joiner DLL's import of rand is pointed at it.
#ifndef BMPGRID_TESTS_SCRIPTED_RAND_H
#define BMPGRID_TESTS_SCRIPTED_RAND_H

#include <string>
#include <vector>

namespace fixture {

// From now on rand() as the joiner sees it yields the given 15-bit draws
// (0 to 32767) in turn, scaled to this C runtime's RAND_MAX so that their
// high 15 bits are the draws, and then starts over. False, with the reason
// in *why, when the replacement cannot be installed.
bool scriptRand(const std::vector<int>& draws, std::string* why);

// How many times the scripted rand() has been called since scriptRand().
int scriptedRandCalls();

// The replacement itself, and where each platform points the joiner at it
// (scripted_rand_posix.cpp, scripted_rand_win32.cpp).
int scriptedRand();
bool installScriptedRand(std::string* why);

}  // namespace fixture

#endif
