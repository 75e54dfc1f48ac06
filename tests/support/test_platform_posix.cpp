#include <unistd.h>

#include "test_platform.h"

namespace fixture {

std::string fullDevice() { return access("/dev/full", W_OK) == 0 ? "/dev/full" : ""; }

}  // namespace fixture
