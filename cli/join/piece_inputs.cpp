#include "piece_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "bmp_decode.h"
#include "bmp_rows.h"
#include "exit_status.h"
#include "piece_folder.h"
#include "slice_source.h"
#include "room.h"
#include "source_copy.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool isFile(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::u8path(path), ignored);
}

// Whether the name ends in anything but .bmp, in any case.
bool namesPicture(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return true;
    std::string ending = path.substr(dot);
    for (char& c : ending) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return ending != ".bmp";
}

// Whether the joiner takes the file as it is: the head of a BMP the slicer
// would take (uncompressed, 24 or 32 bits, a header of 40 bytes or more),
// whatever its name (a BMP saved as piece_0_1.png), or no picture at all
// under a .bmp name, which the joiner refuses by name.
bool joinerTakes(const std::string& path) {
    bool notRegular = false;
    bmpgrid::FileHandle file(os::openInput(path, &notRegular));
    // The joiner says why it cannot read a missing one; one that is no
    // regular file is refused by name as a source is.
    if (!file) return !notRegular;
    FileBytes head(64);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    return isBmp(head) ? slicerTakes(head) : !namesPicture(path);
}

// Links a plain piece into the private set, or copies it where links
// cannot be made.
bool linkPiece(const std::string& from, const std::string& to) {
    std::error_code error;
    const fs::path target = fs::absolute(fs::u8path(from), error);
    if (!error) fs::create_symlink(target, fs::u8path(to), error);
    if (error) {
        error.clear();
        fs::copy_file(fs::u8path(from), fs::u8path(to), error);
    }
    if (error) {
        std::fprintf(stderr, "bmpgrid: cannot copy '%s' among the temporary files: %s\n", from.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// How a plain BMP stores its rows and its bit depth (24 or 32); depth 0
// when it is none.
struct RowsOf {
    int depth = 0;
    bool topDown = false;
};

RowsOf rowsOf(const std::string& path) {
    BmpRowReader reader;
    if (!reader.open(path)) return RowsOf();
    return RowsOf{reader.shape.bytesPerPixel() * 8, reader.shape.topDown};
}

// Rewrites a piece at the grid's bit depth and in its row order, so that
// the joiner takes the set and lays every piece the right way up: a piece
// saved with an alpha channel among 24-bit ones loses it, a 24-bit one
// among 32-bit ones gets an opaque one, and one whose rows run the other
// way (saved again by a program that writes bottom-up BMPs, or converted
// from a PNG) has them written in the grid's order. Nothing is written
// when the piece matches already (*rewritten stays empty).
bool matchGrid(const std::string& path, const RowsOf& grid, TemporaryFile* rewritten) {
    BmpRowReader reader;
    if (!reader.open(path)) {
        reportFile("read", path, errno ? errno : EIO);
        return false;
    }
    if (reader.shape.bytesPerPixel() * 8 == grid.depth && reader.shape.topDown == grid.topDown) return true;
    PictureShape shape = reader.shape;
    shape.alpha = grid.depth == 32;
    shape.topDown = grid.topDown;
    // The writer takes rows in stored order.
    reader.bottomFirst = !grid.topDown;
    const std::string stem = temporaryStem("bmpgrid-source-");
    // Written beside the converted piece, which stays until it is done.
    if (!roomForPrivateCopy("the converted pieces", stem, bmpFileSize(shape))) return false;
    BmpRowWriter writer;
    if (!writer.open(stem, shape, rewritten)) return false;
    std::vector<std::uint8_t> from(reader.shape.rowBytes()), to(shape.rowBytes());
    const int in = reader.shape.bytesPerPixel(), out = shape.bytesPerPixel();
    for (std::int32_t y = 0; y < shape.rows; ++y) {
        if (!reader.next(from.data())) {
            reportFile("read", path, errno ? errno : EIO);
            return false;
        }
        if (in == out) {
            std::copy(from.begin(), from.end(), to.begin());
        } else {
            for (std::size_t x = 0; x < std::size_t(shape.width); ++x) {
                std::copy_n(from.data() + x * std::size_t(in), 3, to.data() + x * std::size_t(out));
                if (out == 4) to[x * 4 + 3] = 255;
            }
        }
        if (!writer.put(to.data())) return false;
    }
    return writer.finish();
}

// Writes the plain BMP `path` widened to `width` and lengthened to `height`
// with white, at the end of each row and after its last stored row, which
// is where the joiner leaves white when a piece does not fill its cell.
bool padPiece(const std::string& path, std::int32_t width, std::int32_t height, TemporaryFile* padded) {
    BmpRowReader reader;
    if (!reader.open(path)) {
        reportFile("read", path, errno ? errno : EIO);
        return false;
    }
    PictureShape shape = reader.shape;
    shape.width = std::max(width, reader.shape.width);
    shape.rows = std::max(height, reader.shape.rows);
    reader.bottomFirst = !shape.topDown;  // the writer takes stored order
    const std::string stem = temporaryStem("bmpgrid-source-");
    if (!roomForPrivateCopy("the converted pieces", stem, bmpFileSize(shape))) return false;
    BmpRowWriter writer;
    if (!writer.open(stem, shape, padded)) return false;
    std::vector<std::uint8_t> row(shape.rowBytes(), 255);
    for (std::int32_t y = 0; y < shape.rows; ++y) {
        if (y < reader.shape.rows && !reader.next(row.data())) {
            reportFile("read", path, errno ? errno : EIO);
            return false;
        }
        if (y == reader.shape.rows) std::fill(row.begin(), row.end(), std::uint8_t(255));
        if (!writer.put(row.data())) return false;
    }
    return writer.finish();
}

// Every file there is for piece (row, column): .bmp, .png, .jpg, .jpeg in
// any case; else one of another ending (piece_0_1.tif), which is then read
// as a source is, and named when it is no picture bmpgrid reads.
std::vector<std::string> existingPieceNames(const std::string& prefix, int row, int column) {
    return pieceFilesAt(prefix, row, column);
}

}  // namespace

std::string existingPieceName(const std::string& prefix, int row, int column) {
    const std::vector<std::string> found = existingPieceNames(prefix, row, column);
    return found.empty() ? pieceFileName(prefix, row, column) : found.front();
}

std::string PieceInputs::userLine(const std::string& line) const {
    std::string text = line;
    for (std::size_t at = 0; (at = text.find(libraryPrefix, at)) != std::string::npos;) {
        const std::size_t nameAt = at + libraryPrefix.size();
        const std::size_t end = text.find(".bmp", nameAt);
        PieceIndex index{};
        if (end == std::string::npos || !parsePieceName(text.substr(nameAt, end + 4 - nameAt), "", &index)) break;
        const std::size_t n = std::size_t(index.row) * std::size_t(columns) + std::size_t(index.column);
        if (n >= names.size()) break;
        text = text.substr(0, at) + names[n] + text.substr(end + 4);
        at += names[n].size();
    }
    return text;
}

bool padToCells(PieceInputs* inputs, const GridCells& cells, int rows) {
    const int columns = inputs->columns;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (r != 0 && c != 0) continue;  // the joiner measures row 0 and column 0
            const std::string path = pieceFileName(inputs->libraryPrefix, r, c);
            BmpRowReader reader;
            if (!reader.open(path)) continue;  // the joiner names it
            // Row 0 gives the widths, column 0 the heights.
            const std::int64_t width = r == 0 ? cells.widths[std::size_t(c)] : reader.shape.width;
            const std::int64_t height = c == 0 ? cells.heights[std::size_t(r)] : reader.shape.rows;
            if (width <= reader.shape.width && height <= reader.shape.rows) continue;
            reader = BmpRowReader();
            TemporaryFile padded;
            if (!padPiece(path, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), &padded))
                return false;
            if (!os::replaceFile(padded.path, path)) {
                reportFile("create", path, errno);
                return false;
            }
            padded.release();
        }
    return true;
}

PieceInputs::~PieceInputs() {
    for (const std::string& path : made) os::removeFile(path);
}

int preparePieces(const std::string& prefix, int columns, int rows, std::uint64_t maxPixels, bool storedRows,
                  PieceInputs* inputs, bool privateSet, bool topDownOutput) {
    inputs->libraryPrefix = prefix;
    inputs->columns = columns;
    // First only look: many joins take their pieces as they are. `given`
    // is in the order of the names, row 0 the top strip.
    std::vector<std::string> given;
    std::vector<bool> plain;
    std::vector<RowsOf> stored;
    bool anyToConvert = false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::vector<std::string> found = existingPieceNames(prefix, r, c);
            if (found.size() > 1) {
                std::fprintf(stderr, "bmpgrid: '%s' and '%s' are both piece %d,%d; remove the one that does not belong\n",
                             found[0].c_str(), found[1].c_str(), r, c);
                return kExitFailed;
            }
            given.push_back(found.empty() ? pieceFileName(prefix, r, c) : found.front());
            plain.push_back(joinerTakes(given.back()));
            stored.push_back(plain.back() && isFile(given.back()) ? rowsOf(given.back()) : RowsOf());
            // A plain piece by another name (.BMP, a BMP saved as .png) is
            // linked under the name the joiner reads.
            anyToConvert |= !plain.back() || given.back() != pieceFileName(prefix, r, c);
        }

    // The joiner lays its piece row 0 at the first stored row of the output,
    // whose rows run as that piece's do. Pieces are named by the picture,
    // row 0 the top strip, so for a bottom-up output the joiner's row 0 is
    // the bottom strip. The grid's depth and row order are the top-left
    // piece's (as converted, when it is converted).
    RowsOf grid = stored[0];
    // Without a top-left piece the joiner stops at once: let it name that one.
    if (plain[0] && !isFile(given[0])) grid.topDown = true;
    // Pieces that keep the row order their files store.
    const bool ownOrder = storedRows || topDownOutput;
    const auto joinerRow = [&](int r) { return ownOrder || grid.topDown ? r : rows - 1 - r; };
    bool anyToMatch = false;
    for (std::size_t at = 0; at < given.size(); ++at)
        anyToMatch |= stored[at].depth != 0 && (ownOrder ? stored[at].depth != grid.depth
                                                         : stored[at].depth != grid.depth || stored[at].topDown != grid.topDown);
    if (!privateSet && grid.depth != 0 && !anyToConvert && !anyToMatch && joinerRow(rows - 1) == rows - 1 &&
        (!topDownOutput || grid.topDown)) {
        inputs->names = given;
        return kExitOk;
    }

    // A private folder among the system's temporary files, the pieces
    // named in it as the joiner names them.
    if (!makePrivateFolder(&inputs->folder)) return kExitFailed;
    inputs->folder.filesKnown = true;  // the links and copies made, listed in `made`
    const std::string ownPrefix = inputs->folder.path + "/";
    inputs->libraryPrefix = ownPrefix;
    inputs->names.assign(given.size(), std::string());

    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::size_t at = std::size_t(r) * std::size_t(columns) + std::size_t(c);
            std::string path = given[at];
            TemporaryFile converted;
            if (!plain[at]) {
                // Decoded as a slice's source is, into a file of that name.
                const int status = prepareSource(given[at], maxPixels, &path, &converted);
                if (status != kExitOk) return status;
                if (grid.depth == 0) grid = rowsOf(path);  // the top-left piece, converted
            }
            const int row = joinerRow(r);
            const std::string into = pieceFileName(ownPrefix, row, c);
            inputs->names[std::size_t(row) * std::size_t(columns) + std::size_t(c)] = given[at];
            if (plain[at] && !isFile(path)) continue;  // the joiner names what is missing
            // A plain piece's headers were read in the first look: one that
            // matches the grid is linked without being opened again.
            const RowsOf own = plain[at] ? stored[at] : rowsOf(path);
            RowsOf want = grid;
            // Pieces named by stored rows are pasted in the order their
            // files store them, as the joiner does.
            if (storedRows) want.topDown = own.topDown;
            // For an output written top line first, piece_0_0 alone is
            // written top-down; the joiner turns over each other piece that
            // its file stores bottom-up, as it lays it.
            if (topDownOutput) want.topDown = at == 0 || own.topDown;
            TemporaryFile rewritten;
            const bool matches = own.depth == want.depth && own.topDown == want.topDown;
            if (!matches && !matchGrid(path, want, &rewritten)) return kExitFailed;
            if (rewritten.path.empty() && converted.path.empty()) {
                if (!linkPiece(path, into)) return kExitFailed;
                inputs->made.push_back(into);
                continue;
            }
            TemporaryFile& result = rewritten.path.empty() ? converted : rewritten;
            if (!os::replaceFile(result.path, into)) {
                reportFile("create", into, errno);
                return kExitFailed;
            }
            result.release();
            inputs->made.push_back(into);
            ++inputs->converted;
        }
    inputs->turned = topDownOutput && !grid.topDown;
    return kExitOk;
}

}  // namespace cli
