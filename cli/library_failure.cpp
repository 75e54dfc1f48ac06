#include "library_failure.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "file_bytes.h"
#include "image_load.h"
#include "os.h"
#include "stride.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The library's text without "Error: " and the end of the line.
std::string words(const std::string& line) {
    std::string text = line.compare(0, 7, "Error: ") == 0 ? line.substr(7) : line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The file a library line names between its first two quotes, "" if none.
std::string namedFile(const std::string& line) {
    const std::size_t open = line.find('\'');
    const std::size_t close = open == std::string::npos ? open : line.rfind('\'');
    return close == std::string::npos || close == open ? std::string() : line.substr(open + 1, close - open - 1);
}

// Why a file cannot be read as the BMP it should be: the system's reason,
// or where its bytes end; "" when nothing is wrong that the tool can see.
std::string whyNotRead(const std::string& path) {
    bmpgrid::FileHandle file(os::openFile(path, "rb"));
    if (!file) return os::reason(errno);
    bmpgrid::BmpHeaders headers;
    if (!bmpgrid::loadHeaders(file.get(), &headers)) return "its headers are cut short";
    std::error_code error;
    const std::uintmax_t size = fs::file_size(fs::u8path(path), error);
    const std::int64_t stride = bmpgrid::stride(headers.info.biWidth, headers.info.biBitCount);
    if (error || stride <= 0) return std::string();
    const std::uint64_t needed =
        std::uint64_t(headers.file.bfOffBits) + std::uint64_t(stride) * std::uint64_t(bmpgrid::rowCount(headers.info));
    if (size < needed)
        return "it ends after " + std::to_string(size) + " of the " + std::to_string(needed) +
               " bytes its headers claim";
    return std::string();
}

// Why a file cannot be made or written in its folder: the system's reason
// where it can tell; "" otherwise.
std::string whyNotWritten(const std::string& path) {
    const fs::path name = fs::u8path(path);
    const std::string folder = name.has_parent_path() ? name.parent_path().u8string() : ".";
    if (!os::canWrite(folder)) return os::reason(errno);
    std::uint64_t free = 0;
    if (os::freeSpace(folder, &free) && free == 0) return os::reason(ENOSPC);
    return std::string();
}

std::string why(const std::string& line, const std::string& readPath) {
    const std::string text = words(line);
    const std::string file = namedFile(line);
    std::string reason;
    if (text.compare(0, 12, "cannot read ") == 0) {
        reason = whyNotRead(file);
    } else if (text.compare(0, 13, "cannot write ") == 0 || text.compare(0, 14, "cannot create ") == 0) {
        reason = whyNotWritten(file);
    } else if (text == "failed to read pixel data" && !readPath.empty()) {
        reason = whyNotRead(readPath);
        if (!reason.empty()) return reason;
    }
    if (!file.empty() && !reason.empty()) return "'" + file + "': " + reason;
    return text;
}

}  // namespace

std::string sliceFailureLine(const std::string& libraryLine, const std::string& source, const std::string& readPath) {
    if (libraryLine.empty()) return std::string();
    return "bmpgrid: cannot slice '" + source + "': " + why(libraryLine, readPath) + "\n";
}

std::string joinFailureLine(const std::string& libraryLine, const std::string& pieces, const std::string& output) {
    if (libraryLine.empty()) return std::string();
    return "bmpgrid: cannot join '" + pieces + "' into '" + output + "': " + why(libraryLine, "") + "\n";
}

}  // namespace cli
