// Running the tool on Windows: CreateProcessW with the command line in
// UTF-16, so that a non-ASCII argument reaches the tool whole, and the
// standard streams sent to files.
#include <windows.h>

#include "bmp_fixture.h"
#include "run_tool.h"
#include "test_env.h"

namespace fixture {
namespace {

std::wstring utf16(const std::string& utf8) {
    const WideString w = wide(utf8);
    return std::wstring(w.begin(), w.end());
}

// Appends one argument quoted so that the C runtime's parser of the command
// line gives it back unchanged: backslashes are literal except in front of
// a quote, where they and the quote are escaped.
void appendArgument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t ch : arg) {
        if (ch == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += ch;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The C runtime writes every "\n" of a text stream as "\r\n"; the tests
// compare lines as the tool meant them.
std::string textOf(const std::string& path) {
    const Bytes bytes = readFile(path);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += static_cast<char>(bytes[i]);
    return text;
}

// The tool's path made absolute here, before the child starts elsewhere.
std::wstring toolPath() {
    const std::wstring path = utf16(BMPGRID_EXE);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) return full.substr(0, length);
        full.resize(length);
    }
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::string& cwd) {
    ScratchDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    const std::wstring tool = toolPath();
    std::wstring line;
    appendArgument(line, tool);
    for (const std::string& arg : args) appendArgument(line, utf16(arg));

    HANDLE in = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(utf16(outPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(utf16(errPath).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        utf16(cwd).c_str(), &startup, &process);
    const DWORD startError = started ? 0 : GetLastError();
    for (HANDLE handle : {in, out, err})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);

    ToolRun run{-1, "", ""};
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.out = textOf(outPath);
    run.err = textOf(errPath);
    if (!started) run.err += "runTool: the tool did not start, error " + std::to_string(startError) + "\n";
    return run;
}

}  // namespace fixture
