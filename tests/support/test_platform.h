// What the tests need to know about the platform they run on.
#ifndef BMPGRID_TESTS_TEST_PLATFORM_H
#define BMPGRID_TESTS_TEST_PLATFORM_H

#include <string>
#include <vector>

namespace fixture {

// A file name that opens for writing but where every write fails as on a
// full medium (/dev/full), or "" where the system has none.
std::string fullDevice();

// A file name that takes every write and keeps nothing (/dev/null, NUL).
std::string nullDevice();

// How many files the C runtime has open in this process (descriptors, as
// fopen() makes them), to show that a call closed what it opened.
int openDescriptorCount();

// The environment variables that name the folder for temporary files:
// TMPDIR, or TMP and TEMP on Windows.
std::vector<std::string> temporaryFolderVariables();

// Sets an environment variable of this process (and of the programs it
// starts), or removes it when `value` is null.
void setEnvironment(const std::string& name, const char* value);

}  // namespace fixture

#endif
