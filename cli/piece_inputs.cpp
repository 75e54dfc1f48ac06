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
    bmpgrid::FileHandle file(os::openFile(path, "rb"));
    if (!file) return true;  // the joiner says why it cannot read it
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

// The bit depth of a plain BMP (24 or 32), 0 when it is none.
int bitDepthOf(const std::string& path) {
    BmpRowReader reader;
    return reader.open(path) ? reader.shape.bytesPerPixel() * 8 : 0;
}

// Rewrites a converted piece at the grid's bit depth: a piece saved with an
// alpha channel among 24-bit ones loses it, a 24-bit one among 32-bit ones
// gets an opaque one, so that the joiner takes the set.
bool matchDepth(const std::string& path, int depth, TemporaryFile* rewritten) {
    BmpRowReader reader;
    if (!reader.open(path)) {
        reportFile("read", path, errno ? errno : EIO);
        return false;
    }
    if (reader.shape.bytesPerPixel() * 8 == depth) return true;
    PictureShape shape = reader.shape;
    shape.alpha = depth == 32;
    shape.topDown = true;  // the reader hands out the top line first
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
        for (std::size_t x = 0; x < std::size_t(shape.width); ++x) {
            std::copy_n(from.data() + x * std::size_t(in), 3, to.data() + x * std::size_t(out));
            if (out == 4) to[x * 4 + 3] = 255;
        }
        if (!writer.put(to.data())) return false;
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

PieceInputs::~PieceInputs() {
    for (const std::string& path : made) os::removeFile(path);
}

int preparePieces(const std::string& prefix, int columns, int rows, std::uint64_t maxPixels, PieceInputs* inputs) {
    inputs->libraryPrefix = prefix;
    // First only look: most joins take their pieces as they are.
    std::vector<std::string>& names = inputs->names;
    inputs->columns = columns;
    std::vector<bool> plain;
    bool anyToConvert = false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const std::vector<std::string> found = existingPieceNames(prefix, r, c);
            if (found.size() > 1) {
                std::fprintf(stderr, "bmpgrid: '%s' and '%s' are both piece %d,%d; remove the one that does not belong\n",
                             found[0].c_str(), found[1].c_str(), r, c);
                return kExitFailed;
            }
            names.push_back(found.empty() ? pieceFileName(prefix, r, c) : found.front());
            plain.push_back(joinerTakes(names.back()));
            // A plain piece by another name (.BMP, a BMP saved as .png) is linked
            // under the name the joiner reads.
            anyToConvert |= !plain.back() || names.back() != pieceFileName(prefix, r, c);
        }
    if (!anyToConvert) return kExitOk;

    // A private prefix in the system's temporary folder: a new file with a
    // random name reserves it, and the pieces are named after it.
    std::error_code ignored;
    const fs::path folder = fs::temp_directory_path(ignored);
    const std::string stem = (folder / "bmpgrid-pieces-").u8string();
    std::string markerName;
    bmpgrid::FileHandle marker(os::createTemporary(stem, &markerName));
    if (!marker) {
        reportFile("create a temporary file", stem + "XXXXXX", errno);
        return kExitFailed;
    }
    marker.reset();
    inputs->marker.adopt(markerName);
    const std::string ownPrefix = markerName + "-";
    inputs->libraryPrefix = ownPrefix;
    inputs->watch.reset(new os::NewFilesWatch(folder.u8string(), fs::u8path(ownPrefix).filename().u8string(), ".bmp"));

    // The grid's bit depth is piece_0_0's, as the joiner sees it.
    int depth = plain[0] ? bitDepthOf(names[0]) : 0;
    std::size_t at = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c, ++at) {
            const std::string into = pieceFileName(ownPrefix, r, c);
            if (plain[at]) {
                if (!isFile(names[at])) continue;  // the joiner names what is missing
                if (!linkPiece(names[at], into)) return kExitFailed;
                inputs->made.push_back(into);
                continue;
            }
            // Decoded as a slice's source is, into a file of that name.
            std::string path;
            TemporaryFile converted;
            const int status = prepareSource(names[at], maxPixels, &path, &converted);
            if (status != kExitOk) return status;
            if (depth == 0) depth = bitDepthOf(converted.path);
            TemporaryFile rewritten;
            if (!matchDepth(converted.path, depth, &rewritten)) return kExitFailed;
            TemporaryFile& result = rewritten.path.empty() ? converted : rewritten;
            if (!os::replaceFile(result.path, into)) {
                reportFile("create", into, errno);
                return kExitFailed;
            }
            result.release();
            inputs->made.push_back(into);
            ++inputs->converted;
        }
    return kExitOk;
}

}  // namespace cli
