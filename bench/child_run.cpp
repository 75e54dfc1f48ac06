/*
 * Forks and execs the program with a pipe as its report channel, drains that pipe to its end, then
 * reaps the child for its status and peak memory.
 */
#include "child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

ChildRun runChild(const std::string& program, const std::vector<std::string>& args) {
    ChildRun run;
    int channel[2];
    if (pipe(channel) != 0) return run;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        // The report goes through the pipe as descriptor 3; the job's
        // standard output, where the libraries print, is discarded.
        close(channel[0]);
        // The read end had to be closed first: it may itself be descriptor 3, and closing it after
        // this would cut off the report.
        dup2(channel[1], 3);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        argv.push_back(const_cast<char*>("--job"));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the parent then sees status 127 and leaves ok false.
        _exit(127);
    }
    // While the parent held this write end, the read loop below would never see end of file.
    close(channel[1]);
    char buffer[512];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) run.report.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    struct rusage usage {};
    // Waiting comes after draining, since a child blocked on a full pipe would never exit.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss counts KiB
    return run;
}

}  // namespace bench
