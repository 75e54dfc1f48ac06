#include "slice_source.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "binary_streams.h"
#include "bmp_decode.h"
#include "codecs.h"
#include "exit_status.h"
#include "os.h"
#include "room.h"
#include "source_copy.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Enough of a file to tell its kind, and whether the slicer takes it.
constexpr std::size_t kHeadBytes = 64;

// Copies standard input whole into a private temporary file, so that it
// can be read as any source is (the slicer seeks; a pipe cannot).
bool copyStandardInput(TemporaryFile* input) {
    std::string name;
    const std::string stem = temporaryStem("bmpgrid-stdin-");
    bmpgrid::FileHandle file(os::createTemporary(stem, &name));
    if (!file) {
        reportFile("create a temporary file", stem + "XXXXXX", errno);
        return false;
    }
    input->adopt(name);
    makeBinary(stdin);
    // A pipe hands over 64 KiB a read; a larger block only costs its
    // zeroing for every source: under the sanitizers, four fifths of the
    // time a short input on standard input took.
    std::vector<char> chunk(1u << 16);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
        if (got && std::fwrite(chunk.data(), 1, got, file.get()) != got) {
            reportFile("write", name, errno);
            return false;
        }
        if (got < chunk.size()) break;
    }
    if (std::ferror(stdin)) {
        reportFile("read", "-", errno);
        return false;
    }
    if (!bmpgrid::closeChecked(file)) {
        reportFile("write", name, errno ? errno : EIO);
        return false;
    }
    return true;
}

// Opens SOURCE as the slicer would take it: a regular file, refused at
// once when it is a folder, a FIFO or a device.
bmpgrid::FileHandle openSource(const std::string& path) {
    std::error_code ignored;
    const fs::file_status status = fs::status(fs::u8path(path), ignored);
    if (fs::is_directory(status)) {
        reportFile("read", path, EISDIR);
        return nullptr;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        std::fprintf(stderr, "bmpgrid: cannot read '%s': not a regular file\n", path.c_str());
        return nullptr;
    }
    bmpgrid::FileHandle file(os::openFile(path, "rb"));
    if (!file) reportFile("open", path, errno);
    return file;
}

// The one warning line for what the decoder reported without losing pixels.
void passOnWarnings(const std::string& name, const std::vector<std::string>& warnings) {
    if (warnings.empty()) return;
    std::fflush(stdout);
    std::string more;
    if (warnings.size() > 1) more = " (and " + std::to_string(warnings.size() - 1) + " more warnings like it)";
    std::fprintf(stderr, "bmpgrid: warning: '%s': the decoder reports: %s%s; every pixel was read\n", name.c_str(),
                 warnings.front().c_str(), more.c_str());
}

int decode(const std::string& path, const std::string& name, const SourceOptions& options, bool reportOrientation,
           TemporaryFile* converted, bool* plain) {
    bmpgrid::FileHandle file = openSource(path);
    if (!file) return kExitFailed;
    FileBytes head(kHeadBytes);
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    if (std::ferror(file.get())) {
        reportFile("read", path, errno);
        return kExitFailed;
    }
    *plain = slicerTakes(head);
    if (*plain) return kExitOk;

    DecodeError error;
    std::vector<std::string> warnings;
    SourceCopy copy;
    copy.stem = temporaryStem("bmpgrid-source-");
    copy.progressName = "'" + name + "'";
    copy.keepOrientation = options.keepOrientation;
    copy.roomWhat = options.roomWhat;
    copy.copy = converted;
    bool decoded = false, jpeg = false;
    if (isBmp(head)) {
        // The BMP flavours are read whole: their palettes, masks and runs
        // sit anywhere in the file.
        file.reset();
        FileBytes bytes;
        if (!readWholeFile(path, &bytes)) return kExitFailed;
        Picture picture;
        decoded = decodeBmp(bytes, options.maxPixels, &picture, &error);
        if (decoded) {
            bytes = FileBytes();
            if (!roomForPrivateCopy(options.roomWhat, copy.stem, bmpFileSize(picture)) ||
                !writePictureBmp(picture, copy.stem, converted))
                return kExitFailed;
        }
    } else if (isPng(head) || isJpeg(head)) {
        jpeg = isJpeg(head);
        std::rewind(file.get());
        const RowTarget target = copyTarget(&copy);
        decoded = jpeg ? decodeJpeg(file.get(), options.maxPixels, target, &warnings, &error)
                       : decodePng(file.get(), options.maxPixels, target, &error);
    } else {
        error.status = kExitNotPicture;
        error.reason = "is not a picture bmpgrid reads (BMP, PNG or JPEG)";
    }
    if (!decoded) {
        if (!error.reason.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "bmpgrid: '%s' %s\n", name.c_str(), error.reason.c_str());
        }
        return error.status;
    }
    passOnWarnings(name, warnings);
    if (jpeg && copy.orientation != 1 && reportOrientation && !options.quiet) {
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

}  // namespace

int prepareSource(const std::string& source, const SourceOptions& options, PreparedSource* prepared) {
    std::string path = source;
    const std::string name = source == "-" ? "standard input" : source;
    if (source == "-") {
        if (!copyStandardInput(&prepared->input)) return kExitFailed;
        path = prepared->input.path;
    }
    bool plain = false;
    const int status = decode(path, name, options, true, &prepared->converted, &plain);
    if (status != kExitOk) return status;
    prepared->path = plain ? path : prepared->converted.path;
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
