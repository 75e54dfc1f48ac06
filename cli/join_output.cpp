#include "join_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>

#include "codecs.h"
#include "exit_status.h"
#include "heap.h"
#include "image_load.h"
#include "os.h"
#include "piece_folder.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Whether any piece has a fourth byte other than 0: 32-bit pieces whose
// fourth bytes are all 0 come from files that leave that byte unused, and
// would give a PNG that shows nothing.
bool piecesCarryAlpha(const std::string& prefix, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            bmpgrid::PixelImage piece;
            if (!loadBmpFile(pieceFileName(prefix, r, c), &piece)) return true;
            for (std::int32_t y = 0; y < piece.rows; ++y) {
                const unsigned char* row = piece.pixels.get() + std::size_t(y) * std::size_t(piece.stride);
                for (std::int32_t x = 0; x < piece.width; ++x)
                    if (row[4 * x + 3] != 0) return true;
            }
        }
    }
    return false;
}

int encodeInto(JoinOutput* target, const std::string& piecePrefix, int columns, int rows) {
    bmpgrid::PixelImage joined;
    if (!loadBmpFile(target->joinedBmp.path, &joined)) {
        reportFile("read", target->joinedBmp.path, errno ? errno : EIO);
        return kExitFailed;
    }
    Picture picture = pictureOf(joined);
    if (picture.alpha && !piecesCarryAlpha(piecePrefix, columns, rows)) {
        // Drop the unused fourth bytes.
        Picture opaque = picture.sameShape();
        opaque.alpha = false;
        if (!opaque.allocate()) throw std::bad_alloc();
        for (std::size_t i = 0, n = opaque.size() / 3; i < n; ++i)
            std::copy_n(picture.pixels.get() + 4 * i, 3, opaque.pixels.get() + 3 * i);
        picture = std::move(opaque);
    }
    joined.pixels.reset();

    FileBytes png;
    std::string reason;
    if (!encodePng(picture, &png, &reason)) {
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", target->output.c_str(), reason.c_str());
        return kExitFailed;
    }
    if (!writeWholeFile(target->direct ? target->output : target->beside.path, png)) return kExitFailed;
    return kExitOk;
}

}  // namespace

bool namesPng(const std::string& output) {
    if (output.size() < 4) return false;
    std::string extension = output.substr(output.size() - 4);
    for (char& ch : extension)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return extension == ".png";
}

namespace {

// Why OUTPUT cannot be written, as an errno value, or 0 when it can.
int whyNotWritable(const std::string& output) {
    std::error_code ignored;
    const fs::path path = fs::u8path(output);
    const fs::file_status status = fs::status(path, ignored);
    if (fs::is_directory(status)) return EISDIR;
    if (fs::exists(status)) return os::canWrite(output) ? 0 : errno;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::file_status folder = fs::status(parent, ignored);
    if (!fs::exists(folder)) return ENOENT;
    if (!fs::is_directory(folder)) return ENOTDIR;
    return os::canWrite(parent.u8string()) ? 0 : errno;
}

}  // namespace

int prepareOutput(const std::string& output, JoinOutput* target) {
    target->output = output;
    target->png = namesPng(output);
    const int why = whyNotWritable(output);
    if (why != 0) {
        reportFile("create", output, why);
        return kExitFailed;
    }
    if (!target->png) return kExitOk;
    if (!haveCodecs()) {
        FileBytes none;
        std::string reason;
        encodePng(Picture(), &none, &reason);
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", output.c_str(), reason.c_str());
        return kExitNoCodecs;
    }
    // Beside OUTPUT, so that the rename stays on one file system, and so that
    // a line of the joiner that names its BMP (a full disk) names a file the
    // user recognises. A device or a pipe is written directly, its joined BMP
    // kept in the system's temporary folder.
    std::error_code ignored;
    const fs::file_status status = fs::status(fs::u8path(output), ignored);
    target->direct = fs::exists(status) && !fs::is_regular_file(status);
    const std::string stem =
        target->direct ? (fs::temp_directory_path(ignored) / "bmpgrid-join-").u8string() : output + ".tmp";
    std::string name;
    bmpgrid::FileHandle joined(os::createTemporary(stem, &name));
    if (!joined) {
        reportFile("create", target->direct ? stem + "XXXXXX" : output, errno);
        return kExitFailed;
    }
    target->joinedBmp.adopt(name);
    if (target->direct) return kExitOk;
    bmpgrid::FileHandle beside(os::createTemporary(output + ".tmp", &name));
    if (!beside) {
        reportFile("create", output, errno);
        return kExitFailed;
    }
    target->beside.adopt(name);
    return kExitOk;
}

int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows) {
    if (!target->png) return kExitOk;
    const int encoded = encodeInto(target, piecePrefix, columns, rows);
    if (encoded != kExitOk || target->direct) return encoded;
    os::makeShareable(target->beside.path);
    if (!os::replaceFile(target->beside.path, target->output)) {
        reportFile("create", target->output, errno);
        return kExitFailed;
    }
    target->beside.release();
    return kExitOk;
}

}  // namespace cli
