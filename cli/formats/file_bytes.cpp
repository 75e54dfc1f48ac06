/*
 * Opens and reads input files, names temporary ones and turns loaded BMPs into pictures. Input
 * goes through openInputFile(), which prints the error line itself, so its callers only pass the
 * failure on. A TemporaryFile owns a name from adopt() until release() or its destructor, and an
 * interrupt slot goes with it.
 */
#include "file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>

#include "heap.h"
#include "os.h"

namespace cli {

namespace {

std::string (*temporaryPlace)() = nullptr;

}  // namespace

std::string temporaryStem(const char* name) {
    const std::string folder = temporaryPlace ? temporaryPlace() : std::string();
    if (!folder.empty()) return (std::filesystem::u8path(folder) / name).u8string();
    // On failure the folder comes back empty, and the stem is then the bare name, relative to the
    // current directory.
    std::error_code ignored;
    return (std::filesystem::temp_directory_path(ignored) / name).u8string();
}

void placeTemporaries(std::string (*place)()) { temporaryPlace = place; }

void reportFile(const char* what, const std::string& path, int error) {
    std::fprintf(stderr, "bmpgrid: cannot %s '%s': %s\n", what, path.c_str(), os::reason(error).c_str());
}

void reportInput(const std::string& path, bool notRegular, int error) {
    // A directory is not a regular file either, but the system's own reason for it says more.
    if (notRegular && error != EISDIR)
        std::fprintf(stderr, "bmpgrid: cannot read '%s': not a regular file\n", path.c_str());
    else
        reportFile(notRegular ? "read" : "open", path, error);
}

bmpgrid::FileHandle openInputFile(const std::string& path) {
    bool notRegular = false;
    bmpgrid::FileHandle file(os::openInput(path, &notRegular));
    // errno must still be the one the open left, so nothing that could change it belongs in
    // between.
    if (!file) reportInput(path, notRegular, errno);
    return file;
}

bool readWholeFile(const std::string& path, FileBytes* bytes, std::uint64_t limit) {
    bmpgrid::FileHandle file = openInputFile(path);
    if (!file) return false;
    bytes->clear();
    std::uint8_t chunk[65536];
    while (bytes->size() < limit) {
        // With a limit of 100000 the reads ask for 65536 and then 34464 bytes.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof chunk, limit - bytes->size()));
        const std::size_t got = std::fread(chunk, 1, want, file.get());
        bytes->insert(bytes->end(), chunk, chunk + got);
        // A short read means the end or an error; ferror() below tells which.
        if (got < want) break;
    }
    if (std::ferror(file.get())) {
        reportFile("read", path, errno);
        return false;
    }
    return true;
}

// Prints nothing on failure, unlike readWholeFile(). The order of the tests matters: the headers
// are filled first, and pixels are loaded only once the format has passed.
bool loadBmpFile(const std::string& path, bmpgrid::PixelImage* image) {
    bmpgrid::FileHandle file(os::openFile(path, "rb"));
    if (!file) return false;
    bmpgrid::BmpHeaders headers;
    return bmpgrid::loadHeaders(file.get(), &headers) && bmpgrid::checkFormat(headers) == bmpgrid::LoadStatus::ok &&
           (headers.info.biBitCount == 24 || headers.info.biBitCount == 32) &&
           bmpgrid::loadPixels(file.get(), headers, image) == bmpgrid::LoadStatus::ok;
}

Picture pictureOf(const bmpgrid::PixelImage& image) {
    Picture picture;
    picture.width = image.width;
    picture.rows = image.rows;
    picture.topDown = image.info.biHeight < 0;
    picture.alpha = image.bitCount == 32;
    picture.xPelsPerMeter = image.info.biXPelsPerMeter;
    picture.yPelsPerMeter = image.info.biYPelsPerMeter;
    const auto rowBytes = std::size_t(picture.width) * std::size_t(picture.bytesPerPixel());
    if (!picture.allocate()) throw std::bad_alloc();
    // Rows keep their stored order, which topDown records. The source advances by its stride but
    // only the pixel bytes are copied, so padding stays behind.
    for (std::int32_t y = 0; y < picture.rows; ++y)
        std::copy_n(image.pixels.get() + std::size_t(y) * std::size_t(image.stride), rowBytes, picture.row(y));
    return picture;
}

TemporaryFile::~TemporaryFile() {
    // The file goes before its slot, so an interrupt between the two still finds the name
    // registered.
    if (!path.empty()) os::removeFile(path);
    os::forgetOnInterrupt(interruptSlot);
}

void TemporaryFile::adopt(const std::string& name) {
    path = name;
    interruptSlot = os::removeOnInterrupt(name);
}

void TemporaryFile::release() {
    os::forgetOnInterrupt(interruptSlot);
    interruptSlot = -1;
    // The empty path is what stops the destructor from removing a file.
    path.clear();
}

}  // namespace cli
