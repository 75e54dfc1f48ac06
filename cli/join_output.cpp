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
    if (!writeWholeFile(target->beside.path, png)) return kExitFailed;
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

int prepareOutput(const std::string& output, JoinOutput* target) {
    target->output = output;
    target->png = namesPng(output);
    std::error_code ignored;
    if (fs::is_directory(fs::u8path(output), ignored)) {
        reportFile("create", output, EISDIR);
        return kExitFailed;
    }
    if (target->png && !haveCodecs()) {
        FileBytes none;
        std::string reason;
        encodePng(Picture(), &none, &reason);
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", output.c_str(), reason.c_str());
        return kExitNoCodecs;
    }
    // Beside OUTPUT, so that the final rename stays on one file system.
    std::string name;
    bmpgrid::FileHandle beside(os::createTemporary(output + ".tmp", &name));
    if (!beside) {
        reportFile("create", output, errno);
        return kExitFailed;
    }
    target->beside.adopt(name);
    beside.reset();
    // A PNG's joined BMP lies beside OUTPUT too, so that a line of the
    // joiner that names it (a full disk) names a file the user recognises.
    if (target->png) {
        bmpgrid::FileHandle joined(os::createTemporary(output + ".tmp", &name));
        if (!joined) {
            reportFile("create", output, errno);
            return kExitFailed;
        }
        target->joinedBmp.adopt(name);
    }
    return kExitOk;
}

int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows) {
    if (target->png) {
        const int encoded = encodeInto(target, piecePrefix, columns, rows);
        if (encoded != kExitOk) return encoded;
    }
    os::makeShareable(target->beside.path);
    if (!os::replaceFile(target->beside.path, target->output)) {
        reportFile("create", target->output, errno);
        return kExitFailed;
    }
    target->beside.release();
    return kExitOk;
}

}  // namespace cli
