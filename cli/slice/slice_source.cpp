#include "slice_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "binary_streams.h"
#include "bmp_decode.h"
#include "codecs.h"
#include "exit_status.h"
#include "os.h"
#include "room.h"
#include "source_copy.h"

namespace cli {
namespace {

// Enough of a file to tell its kind, and whether the slicer takes it.
constexpr std::size_t kHeadBytes = 64;

// The one warning line for what the decoder reported without losing pixels.
void passOnWarnings(const std::string& name, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    std::fflush(stdout);
    std::string more;
    if (warnings.size() > 1) more = " (and " + std::to_string(warnings.size() - 1) + " more warnings like it)";
    std::fprintf(stderr, "bmpgrid: warning: '%s': the decoder reports: %s%s; every pixel was read\n", name.c_str(),
                 warnings.front().c_str(), more.c_str());
}

enum class Kind { bmp, png, jpeg, none };

Kind kindOf(const FileBytes& head) {
    if (isBmp(head)) return Kind::bmp;
    if (isPng(head)) return Kind::png;
    if (isJpeg(head)) return Kind::jpeg;
    return Kind::none;
}

int refused(const std::string& name, const DecodeError& error) {
    if (!error.reason.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "bmpgrid: '%s' %s\n", name.c_str(), error.reason.c_str());
    }
    return error.status;
}

int notAPicture(const std::string& name) {
    DecodeError error;
    error.status = kExitNotPicture;
    error.reason = "is not a picture bmpgrid reads (BMP, PNG or JPEG)";
    return refused(name, error);
}

// Decodes a picture of `kind` into `converted`: a BMP flavour read whole
// from `bmpPath`, a PNG or a JPEG from `stream` as it reads on.
int decodePicture(Kind kind, const std::string& bmpPath, std::FILE* stream, const std::string& name,
                  const SourceOptions& options, bool reportOrientation, TemporaryFile* converted) {
    if (kind == Kind::none) return notAPicture(name);
    DecodeError error;
    std::vector<std::string> warnings;
    SourceCopy copy;
    copy.stem = temporaryStem("bmpgrid-source-");
    copy.progressName = "'" + name + "'";
    copy.keepOrientation = options.keepOrientation;
    copy.roomWhat = options.roomWhat;
    copy.copy = converted;
    const RowTarget target =
        options.bands ? options.bands->target(copyTarget(&copy), copy.stem, copy.roomWhat) : copyTarget(&copy);
    bool decoded = false;
    if (kind == Kind::bmp) {
        // The BMP flavours are read whole: their palettes, masks and runs
        // sit anywhere in the file. Their rows go to the copy as decoded.
        // Read no further than the file its headers describe, and not at
        // all past headers that are refused.
        FileBytes bytes;
        std::uint64_t claimed = 0;
        if (!readWholeFile(bmpPath, &bytes, 1u << 17)) return kExitFailed;
        if (!bmpFileSizeClaimed(bytes, options.maxPixels, &claimed, &error)) return refused(name, error);
        if (claimed > bytes.size() && !readWholeFile(bmpPath, &bytes, claimed)) return kExitFailed;
        decoded = decodeBmp(bytes, options.maxPixels, target, &error);
    } else {
        decoded = kind == Kind::jpeg ? decodeJpeg(stream, options.maxPixels, target, &warnings, &error)
                                     : decodePng(stream, options.maxPixels, target, &error);
    }
    if (!decoded) return refused(name, error);
    passOnWarnings(name, warnings);
    if (kind == Kind::jpeg && copy.orientation != 1 && reportOrientation && !options.quiet) {
        const PictureShape& s = copy.decoded;
        const std::string stored = std::to_string(s.width) + "x" + std::to_string(s.rows);
        if (copy.turned)
            std::printf("Decoded '%s': JPEG %s, EXIF orientation %d: %s, so sliced as %dx%d (--keep-orientation "
                        "slices it as stored)\n",
                        name.c_str(), stored.c_str(), copy.orientation, orientationWords(copy.orientation).c_str(),
                        copy.written.width, copy.written.rows);
        else
            std::printf("Decoded '%s': JPEG %s, EXIF orientation %d kept as stored (--keep-orientation): viewers "
                        "show it %s\n",
                        name.c_str(), stored.c_str(), copy.orientation, orientationWords(copy.orientation).c_str());
    }
    return kExitOk;
}

int decode(const std::string& path, const std::string& name, const SourceOptions& options, bool reportOrientation,
           TemporaryFile* converted, bool* plain) {
    bmpgrid::FileHandle file = openInputFile(path);
    if (!file) return kExitFailed;
    FileBytes head(kHeadBytes);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    if (std::ferror(file.get())) {
        reportFile("read", path, errno);
        return kExitFailed;
    }
    *plain = slicerTakes(head);
    if (*plain) return kExitOk;
    const Kind kind = kindOf(head);
    if (kind == Kind::bmp) file.reset();
    else std::rewind(file.get());
    return decodePicture(kind, path, file.get(), name, options, reportOrientation, converted);
}

// Reads up to `count` more bytes of standard input onto `bytes`.
bool readMore(std::size_t count, FileBytes* bytes) {
    const std::size_t had = bytes->size();
    bytes->resize(had + count);
    bytes->resize(had + std::fread(bytes->data() + had, 1, count, stdin));
    if (!std::ferror(stdin)) return true;
    reportFile("read", "-", errno);
    return false;
}

// A BMP on standard input, copied into a private file so that it can be
// read as any source is (the slicer seeks; a pipe cannot), but no further
// than the file its headers describe, and only once those headers pass:
// the flavour, --max-pixels and the room for the copy are checked first.
// Whatever follows the picture is left unread.
int copyStandardInputBmp(const SourceOptions& options, TemporaryFile* input) {
    const std::string name = "standard input";
    FileBytes head;
    if (!readMore(18, &head)) return kExitFailed;
    if (!isBmp(head)) return notAPicture(name);
    if (head.size() == 18 && !readMore(std::max(bmpHeadersSize(head), kHeadBytes) - head.size(), &head))
        return kExitFailed;
    DecodeError error;
    std::uint64_t bytes = 0;
    if (!bmpFileSizeClaimed(head, options.maxPixels, &bytes, &error)) return refused(name, error);
    const std::string stem = temporaryStem("bmpgrid-stdin-");
    if (!roomForPrivateCopy("the copy of standard input", stem, bytes)) return kExitFailed;
    std::string path;
    bmpgrid::FileHandle file(os::createTemporary(stem, &path));
    if (!file) {
        reportFile("create a temporary file", stem + "XXXXXX", errno);
        return kExitFailed;
    }
    input->adopt(path);
    std::vector<std::uint8_t> chunk(head.begin(), head.end());
    for (std::uint64_t left = bytes; left > 0 && !chunk.empty();) {
        const std::size_t put = std::size_t(std::min<std::uint64_t>(chunk.size(), left));
        if (std::fwrite(chunk.data(), 1, put, file.get()) != put) {
            reportFile("write", path, errno);
            return kExitFailed;
        }
        left -= put;
        chunk.clear();
        if (left > 0 && !readMore(std::size_t(std::min<std::uint64_t>(left, 1u << 20)), &chunk)) return kExitFailed;
    }
    if (!bmpgrid::closeChecked(file)) {
        reportFile("write", path, errno ? errno : EIO);
        return kExitFailed;
    }
    return kExitOk;
}

// Standard input, looked at before a byte of it is kept: its first byte
// tells a BMP, a PNG or a JPEG from anything else, which is refused at
// once. A PNG or a JPEG is decoded straight from it, as their decoders
// read on and never back; a BMP is copied first.
int prepareStandardInput(const SourceOptions& options, PreparedSource* prepared) {
    makeBinary(stdin);
    const std::string name = "standard input";
    const int first = std::getc(stdin);
    if (first == EOF && std::ferror(stdin)) {
        reportFile("read", "-", errno);
        return kExitFailed;
    }
    if (first != 'B' && first != 0x89 && first != 0xFF) return notAPicture(name);
    std::ungetc(first, stdin);
    if (first != 'B') {
        const int status = decodePicture(first == 0x89 ? Kind::png : Kind::jpeg, "", stdin, name, options, true,
                                         &prepared->converted);
        prepared->path = prepared->converted.path;
        return status;
    }
    const int copied = copyStandardInputBmp(options, &prepared->input);
    if (copied != kExitOk) return copied;
    bool plain = false;
    const int status = decode(prepared->input.path, name, options, true, &prepared->converted, &plain);
    prepared->path = plain ? prepared->input.path : prepared->converted.path;
    return status;
}

int prepareWhole(const std::string& source, const SourceOptions& options, PreparedSource* prepared) {
    if (source == "-") return prepareStandardInput(options, prepared);
    bool plain = false;
    const int status = decode(source, source, options, true, &prepared->converted, &plain);
    if (status != kExitOk) return status;
    prepared->path = plain ? source : prepared->converted.path;
    return kExitOk;
}

}  // namespace

int prepareSource(const std::string& source, const SourceOptions& options, PreparedSource* prepared) {
    if (options.bandRows < 2) return prepareWhole(source, options, prepared);
    std::unique_ptr<SourceBands> bands(new SourceBands(options.bandColumns, options.bandRows));
    SourceOptions banded = options;
    banded.bands = bands.get();
    if (!bands->start([source, banded, prepared] { return prepareWhole(source, banded, prepared); }))
        return bands->status;
    prepared->bands = std::move(bands);
    return kExitOk;
}

int prepareSource(const std::string& source, std::uint64_t maxPixels, std::string* path, TemporaryFile* converted) {
    bool plain = false;
    SourceOptions options;
    options.maxPixels = maxPixels;
    options.roomWhat = "the converted pieces";
    const int status = decode(source, source, options, false, converted, &plain);
    if (status != kExitOk) return status;
    *path = plain ? source : converted->path;
    return kExitOk;
}

}  // namespace cli
