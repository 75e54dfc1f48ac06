/*
 * Splits at fork(): the parent gets the process id to pass to waitTool(), while the child runs the
 * caller's setup and then becomes the tool.
 */
#ifndef _WIN32

#include "spawn_tool.h"

#include <sys/wait.h>
#include <unistd.h>

namespace fixture {

pid_t spawnTool(const std::vector<std::string>& args, const std::string& cwd, const std::function<void()>& prepare) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prepare();
    execTool(args, cwd);
}

void execTool(const std::vector<std::string>& args, const std::string& cwd) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // "a|b|c" splits into the emulator's words.
    std::vector<std::string> words;
    std::string word;
    // The added "|" ends the last word. Empty words are dropped, so an empty emulator leaves the
    // tool itself first.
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
    // These pointers lead into the strings of `words`, which must stay unchanged until execvp().
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit() skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
}

int waitTool(pid_t pid) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return wstatus;
}

}  // namespace fixture

#endif
