// What the tests need to know about the platform they run on.
#ifndef BMPGRID_TESTS_TEST_PLATFORM_H
#define BMPGRID_TESTS_TEST_PLATFORM_H

#include <string>

namespace fixture {

// A file name that opens for writing but where every write fails as on a
// full medium (/dev/full), or "" where the system has none.
std::string fullDevice();

}  // namespace fixture

#endif
