// The program's entry on Windows: wmain receives the arguments as UTF-16,
// so a name in any script reaches the tool, and through it the libraries,
// whole. They are carried as UTF-8 inside the tool.
#include <string>

#include "run.h"

namespace {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, which the tool
// then names in its message instead of opening some other file.
std::string toUtf8(const wchar_t* wide) {
    std::string out;
    for (std::size_t i = 0; wide[i]; ++i) {
        std::uint32_t cp = static_cast<std::uint16_t>(wide[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    cli::Args args;
    for (int i = 1; i < argc; ++i) args.push_back(toUtf8(argv[i]));
    return cli::run(args);
}
