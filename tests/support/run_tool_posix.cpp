// Running the tool on POSIX systems: fork, the standard streams sent to
// files, and exec (through the emulator of a cross build).
#include "run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bmp_fixture.h"
#include "test_env.h"

namespace fixture {

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
    ScratchDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        // A cross-built tool starts through its emulator ("a|b|c" splits
        // into arguments); a native one directly.
        std::vector<std::string> words;
        std::string word;
        for (const char ch : std::string(BMPGRID_EMULATOR) + "|") {
            if (ch != '|') {
                word += ch;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        words.push_back(BMPGRID_EXE);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ToolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const Bytes out = readFile(outPath), err = readFile(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}


}  // namespace fixture
