/*
 * Answers the platform questions with POSIX calls, naming the full device only where this process
 * may write to it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "test_platform.h"

namespace fixture {

std::string fullDevice() { return access("/dev/full", W_OK) == 0 ? "/dev/full" : ""; }

std::string nullDevice() { return "/dev/null"; }

int openDescriptorCount() {
    int count = 0;
    // F_GETFD fails on a descriptor that is not open, so each open one below 1024 adds 1.
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
    return count;
}

std::vector<std::string> temporaryFolderVariables() { return {"TMPDIR"}; }

void setEnvironment(const std::string& name, const char* value) {
    if (value)
        setenv(name.c_str(), value, 1);
    else
        unsetenv(name.c_str());
}

}  // namespace fixture
