#include "piece_formats.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bmp_rows.h"
#include "exit_status.h"
#include "file_bytes.h"
#include "output_file.h"
#include "partial_files.h"
#include "piece_folder.h"
#include "row_progress.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Encodes one BMP piece into `into`, which the user knows as `shown`, each
// row a step of `progress`; its shape goes to *shape.
int encodeOne(const std::string& bmp, const std::string& into, const std::string& shown, const EncodeSettings& settings,
              RowProgress* progress, PictureShape* shape) {
    // A failure's line starts where the terminal's line does.
    const auto failed = [&](const char* what, const std::string& name, int error) {
        progress->clear();
        reportFile(what, name, error);
        return kExitFailed;
    };
    BmpRowReader piece;
    if (!piece.open(bmp)) return failed("read", bmp, errno ? errno : EIO);
    *shape = piece.shape;
    TemporaryFile beside;
    std::string name;
    bmpgrid::FileHandle file(os::createTemporary(into + bmpgrid::kPartialMark, &name, ".tmp"));
    if (!file) return failed("create", shown, errno);
    beside.adopt(name);
    std::string reason;
    EncodeSettings own = settings;
    own.keepAlpha = piece.shape.alpha;
    const auto next = [&](std::uint8_t* row) {
        progress->step();
        return piece.next(row);
    };
    if (!encodePicture(piece.shape, next, own, file.get(), &reason)) {
        progress->clear();
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", shown.c_str(), reason.c_str());
        return kExitFailed;
    }
    errno = 0;
    if (!bmpgrid::closeChecked(file)) return failed("write", shown, errno ? errno : EIO);
    os::makeShareable(beside.path);
    if (!os::replaceFile(beside.path, into)) return failed("create", shown, errno);
    beside.release();
    return kExitOk;
}

// The rows of every piece: those of column 0's pieces, once per column.
std::int64_t rowsOfPieces(const std::string& from, int columns, int rows) {
    std::int64_t total = 0;
    for (int r = 0; r < rows; ++r) {
        BmpRowReader piece;
        if (piece.open(pieceFileName(from + "/", r, 0))) total += piece.shape.rows;
    }
    return total * columns;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
    watch.reset();
    os::forgetOnInterrupt(interruptSlot);
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(fs::u8path(path), ignored);
}

bool makePrivateFolder(PrivateFolder* folder) {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    warnOfStalePrivateFolders(base.u8string());
    std::random_device random;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "bmpgrid-pieces-";
        for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const fs::path path = base / name;
        // Created new, never one that was there: a name someone planted
        // fails here and the next is tried.
        if (!fs::create_directory(path, error)) {
            if (error) break;
            continue;
        }
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
        folder->path = path.u8string();
        os::lockFolder(folder->path, &folder->lock);
        folder->watch.reset(new os::NewFilesWatch(folder->path, "piece_", ""));
        folder->interruptSlot = os::removeOnInterrupt(folder->path);
        return true;
    }
    std::fprintf(stderr, "bmpgrid: cannot create a temporary folder in '%s': %s\n", base.u8string().c_str(),
                 error ? error.message().c_str() : "every name tried exists");
    return false;
}

const char* pieceEnding(PictureFormat format) {
    if (format == PictureFormat::kPng) return ".png";
    if (format == PictureFormat::kJpeg) return ".jpg";
    return ".bmp";
}

std::string encodedPieceName(const std::string& outDir, int row, int column, PictureFormat format) {
    std::string prefix = outDir;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return pieceFileName(prefix, PieceIndex{row, column, pieceEnding(format)});
}

int encodePieces(const std::string& from, const std::string& outDir, const std::string& shownDir, int columns, int rows,
                 bool bottomUp, const EncodeSettings& settings, bool quiet) {
    // Counted by rows, as a decoding is: a slice into a few large pieces
    // spends seconds on each.
    RowProgress progress("encoding the pieces", rowsOfPieces(from, columns, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The slicer's row r; the picture's row counts from the top.
            const std::string bmp = pieceFileName(from + "/", r, c);
            const int row = bottomUp ? rows - 1 - r : r;
            const std::string shown = encodedPieceName(shownDir, row, c, settings.format);
            PictureShape shape;
            const int status =
                encodeOne(bmp, encodedPieceName(outDir, row, c, settings.format), shown, settings, &progress, &shape);
            if (status != kExitOk) return status;
            os::removeFile(bmp);
            if (!quiet) {
                progress.clear();  // the line starts where the terminal's line does
                std::printf("Written: %s (%dx%d)\n", shown.c_str(), shape.width, shape.rows);
            }
        }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace cli
