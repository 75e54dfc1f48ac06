// The entry point on Windows: the arguments arrive as UTF-16 and become
// UTF-8 for the tool, so that no character is lost to the ANSI code page
// on the way to the libraries.
#include <windows.h>

#include "commands.h"

int wmain(int argc, wchar_t** argv) {
    cli::Args args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, nullptr, 0, nullptr, nullptr);
        if (size == 0) return cli::usageError("", "argument " + std::to_string(i) + " is not valid UTF-16");
        std::string arg(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], -1, arg.data(), size, nullptr, nullptr);
        arg.pop_back();  // the terminator
        args.push_back(arg);
    }
    return cli::runTool(args);
}
