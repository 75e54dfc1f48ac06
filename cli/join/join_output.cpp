#include "join_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "binary_streams.h"
#include "bmp_rows.h"
#include "commands.h"
#include "exit_status.h"
#include "heap.h"
#include "os.h"
#include "output_file.h"
#include "piece_folder.h"
#include "row_progress.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string lowerEnding(const std::string& name, std::size_t length) {
    if (name.size() < length) return std::string();
    std::string ending = name.substr(name.size() - length);
    for (char& ch : ending)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ending;
}

// Whether any piece has a fourth byte other than 0: 32-bit pieces whose
// fourth bytes are all 0 come from files that leave that byte unused, and
// would give a PNG that shows nothing. Read a block of rows at a time.
bool piecesCarryAlpha(const std::string& prefix, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            BmpRowReader piece;
            if (!piece.open(pieceFileName(prefix, r, c))) return true;
            if (!piece.shape.alpha) continue;
            std::vector<std::uint8_t> row(piece.shape.rowBytes());
            for (std::int32_t y = 0; y < piece.shape.rows; ++y) {
                if (!piece.next(row.data())) return true;
                for (std::size_t x = 3; x < row.size(); x += 4)
                    if (row[x] != 0) return true;
            }
        }
    }
    return false;
}

const char* formatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::kPng: return "PNG";
        case PictureFormat::kJpeg: return "JPEG";
        default: return "BMP";
    }
}

// Copies the joined BMP to standard output as it stands. A write that fails
// is named at once, with the reason it failed for: the stream keeps only
// its error flag, and errno would be lost by the time of the last flush.
bool copyToStandardOutput(const std::string& bmp) {
    bmpgrid::FileHandle file(os::openFile(bmp, "rb"));
    if (!file) {
        reportFile("read", bmp, errno);
        return false;
    }
    std::vector<char> chunk(1u << 20);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (got && std::fwrite(chunk.data(), 1, got, stdout) != got) {
            std::fprintf(stderr, "bmpgrid: cannot write the picture to standard output: %s\n",
                         os::reason(errno ? errno : EIO).c_str());
            return false;
        }
        if (got < chunk.size()) break;
    }
    if (std::ferror(file.get())) {
        reportFile("read", bmp, errno);
        return false;
    }
    return true;
}

bool standardOutputWritten() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "bmpgrid: cannot write the picture to standard output: %s\n",
                 os::reason(errno ? errno : EIO).c_str());
    return false;
}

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

int encodeInto(JoinOutput* target, const std::string& piecePrefix, int columns, int rows) {
    // The joiner's new file, locked while it is read.
    target->joinedHeld.reset(os::openFile(target->joinedBmp.path, "rb"));
    if (target->joinedHeld) os::lockStream(target->joinedHeld.get());
    BmpRowReader joined;
    if (!joined.open(target->joinedBmp.path)) {
        reportFile("read", target->joinedBmp.path, errno ? errno : EIO);
        return kExitFailed;
    }
    const EncodeSettings settings = joinedEncoding(*target, joined.shape.alpha, piecePrefix, columns, rows);

    std::FILE* file = stdout;
    if (!target->toStandardOutput) {
        // A device or a pipe is opened only now, as it is written: opened as
        // what was looked at then, never through a link put at its name.
        if (!target->encoded.file.stream && !target->encoded.open(target->output)) {
            reportFile("create", target->output, errno);
            return kExitFailed;
        }
        file = target->encoded.file.stream.get();
    }
    RowProgress progress("encoding '" + target->output + "'", joined.shape.rows);
    std::string reason;
    const bool encoded = encodePicture(
        joined.shape,
        [&](std::uint8_t* row) {
            progress.step();
            return joined.next(row);
        },
        settings, file, &reason);
    return endEncoding(target, encoded, reason);
}

}  // namespace

EncodeSettings joinedEncoding(const JoinOutput& target, bool alpha, const std::string& piecePrefix, int columns,
                              int rows) {
    EncodeSettings settings;
    settings.format = target.format;
    settings.quality = target.quality;
    settings.keepAlpha =
        target.format == PictureFormat::kPng && alpha && piecesCarryAlpha(piecePrefix, columns, rows);
    // One large picture: a PNG is compressed in strips on every core.
    settings.strips = true;
    settings.threads = encodingThreads(64);
    return settings;
}

int endEncoding(JoinOutput* target, bool encoded, const std::string& reason) {
    std::FILE* const file = target->toStandardOutput ? stdout : target->encoded.file.stream.get();
    if (!encoded) {
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", target->output.c_str(), reason.c_str());
        return kExitFailed;
    }
    if (target->toStandardOutput) return standardOutputWritten() ? kExitOk : kExitFailed;
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        reportFile("write", target->output, errno ? errno : EIO);
        return kExitFailed;
    }
    const bool inPlace = target->encoded.file.temporary.empty();
    errno = 0;
    if (!target->encoded.finish()) {
        reportFile(inPlace ? "write" : "create", target->output, errno ? errno : EIO);
        return kExitFailed;
    }
    return kExitOk;
}

EncodedOutput::~EncodedOutput() {
    if (file.stream || !file.temporary.empty()) os::finishReplacing(&file, false);
    os::forgetOnInterrupt(interruptSlot);
}

bool EncodedOutput::open(const std::string& output) {
    if (!os::openReplacing(output, &file)) return false;
    if (!file.temporary.empty()) interruptSlot = os::removeOnInterrupt(file.temporary);
    return true;
}

bool EncodedOutput::finish() {
    const bool done = os::finishReplacing(&file, true);
    os::forgetOnInterrupt(interruptSlot);
    interruptSlot = -1;
    return done;
}

bool formatOfName(const std::string& name, PictureFormat* format) {
    if (lowerEnding(name, 4) == ".bmp") {
        *format = PictureFormat::kBmp;
    } else if (lowerEnding(name, 4) == ".png") {
        *format = PictureFormat::kPng;
    } else if (lowerEnding(name, 4) == ".jpg" || lowerEnding(name, 5) == ".jpeg") {
        *format = PictureFormat::kJpeg;
    } else {
        return false;
    }
    return true;
}

bool namesPng(const std::string& output) { return lowerEnding(output, 4) == ".png"; }

int prepareOutput(const std::string& output, JoinOutput* target) { return prepareOutput(output, nullptr, kDefaultQuality, target); }

int prepareOutput(const std::string& output, const PictureFormat* asked, int quality, JoinOutput* target) {
    target->output = output;
    target->quality = quality;
    target->toStandardOutput = output == "-";
    {
        target->linesAside = target->toStandardOutput || os::isStandardOutput(output);
        // Named without an ending (/dev/stdout): written as "-" is.
        PictureFormat named;
        if (target->linesAside && !formatOfName(output, &named)) target->toStandardOutput = true;
    }
    std::error_code ignored;
    const fs::file_status status = fs::status(fs::u8path(output), ignored);
    // A device or a pipe is written directly: it cannot be renamed over.
    const bool special = !target->toStandardOutput && fs::exists(status) && !fs::is_regular_file(status) &&
                         !fs::is_directory(status);
    if (!target->toStandardOutput) {
        // A link the joiner would refuse is named before any work too.
        const int why = os::linksTrusted(output) ? whyNotWritable(output) : EACCES;
        if (why != 0) {
            reportFile("create", output, why);
            return kExitFailed;
        }
    }
    if (target->toStandardOutput || (special && !formatOfName(output, &target->format))) {
        target->format = asked ? *asked : PictureFormat::kBmp;
    } else if (!formatOfName(output, &target->format)) {
        return usageError("join", "OUTPUT '" + output + "' must end in .bmp, .png, .jpg or .jpeg (or be - for "
                                  "standard output), which says the format to write");
    } else if (asked && *asked != target->format) {
        return usageError("join", std::string("--format ") + formatName(*asked) + " does not match OUTPUT '" + output +
                                      "', whose name says " + formatName(target->format));
    }
    if (target->format != PictureFormat::kBmp && !haveCodecs()) {
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", output.c_str(), noCodecsReason().c_str());
        return kExitNoCodecs;
    }
    if (target->format == PictureFormat::kBmp && !target->toStandardOutput) return kExitOk;
    // The joined BMP of a PNG or JPEG goes beside OUTPUT, so that the rename
    // stays on one file system and a line of the joiner that names it (a
    // full disk) names a file the user recognises. Standard output, a
    // device or a pipe keep theirs in the system's temporary folder.
    target->direct = special;
    const bool elsewhere = target->direct || target->toStandardOutput;
    // Beside the file that is replaced (where a link leads), under a name
    // that says what it is should a killed join leave it there. Made first:
    // a folder that takes no new file is refused here as it always was,
    // before anything could write OUTPUT in place.
    const std::string stem = elsewhere ? temporaryStem("bmpgrid-join-") : bmpgrid::partialStem(os::whereLinksLead(output));
    std::string name;
    bmpgrid::FileHandle joined(os::createTemporary(stem, &name, elsewhere ? "" : ".tmp"));
    if (!joined) {
        reportFile("create", elsewhere ? stem + "XXXXXX" : output, errno);
        return kExitFailed;
    }
    target->joinedBmp.adopt(name);
    target->joinedHeld = std::move(joined);
    if (elsewhere) return kExitOk;
    if (!target->encoded.open(output)) {
        reportFile("create", output, errno);
        return kExitFailed;
    }
    // Another user's file in a sticky folder: written in place.
    if (target->encoded.file.temporary.empty()) target->direct = true;
    return kExitOk;
}

LinesToStandardError::LinesToStandardError(bool active) {
    if (!active) return;
    std::fflush(stdout);
    saved = os::duplicate(1);
    if (saved >= 0 && !os::redirect(2, 1)) {
        os::closeDescriptor(saved);
        saved = -1;
    }
}

void LinesToStandardError::end() {
    if (saved < 0) return;
    std::fflush(stdout);
    os::redirect(saved, 1);
    os::closeDescriptor(saved);
    saved = -1;
}

int finishOutput(JoinOutput* target, const std::string& piecePrefix, int columns, int rows) {
    if (target->toStandardOutput) {
        std::fflush(stdout);
        makeBinary(stdout);
    }
    if (target->format == PictureFormat::kBmp) {
        if (!target->toStandardOutput) return kExitOk;
        return copyToStandardOutput(target->joinedBmp.path) && standardOutputWritten() ? kExitOk : kExitFailed;
    }
    return encodeInto(target, piecePrefix, columns, rows);
}

}  // namespace cli
