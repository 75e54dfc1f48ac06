// The slicing library's one exported function.
#include <cinttypes>
#include <cstring>

#include "grid_split.h"
#include "image_load.h"
#include "narrow_path.h"
#include "open_input.h"
#include "piece_name.h"
#include "report.h"
#include "tessivo.h"
#include "write_piece.h"

namespace {

using namespace bmpgrid;

constexpr int kDone = kResultDone;
constexpr int kFailed = kResultFailed;
constexpr int kBadHeaders = 2;
constexpr int kNotBmp = 3;
constexpr int kCompressed = 4;
constexpr int kBadDepth = 5;

// Converts the output directory into `dir` and adds a '/' unless it is empty
// or already ends in a separator, so that an empty directory keeps piece
// names bare. Returns kDone or kFailed after the error line.
int prepareDirectory(const bmpgrid_wchar_t* outputDir, char (&dir)[kDirBufferSize]) {
    // Room for the separator and the terminator.
    constexpr std::size_t kMaxLength = kDirBufferSize - 2;
    switch (narrowInto(outputDir, dir, kMaxLength)) {
        case NarrowStatus::ok: break;
        case NarrowStatus::outOfMemory: return fail(kFailed, "Error: out of memory\n");
        case NarrowStatus::tooLong:
            return fail(kFailed, "Error: output directory is longer than %d bytes\n",
                        static_cast<int>(kMaxLength));
        default: return fail(kFailed, "Error: output directory is not a valid path\n");
    }
    const std::size_t length = std::strlen(dir);
    if (length > 0 && dir[length - 1] != '/' && dir[length - 1] != '\\') {
        dir[length] = '/';
        dir[length + 1] = '\0';
    }
    return kDone;
}

// Loads and checks the source, in the order its faults are reported.
int loadSource(const char* path, int columns, int rows, PixelImage* source) {
    // A source that is not a regular file counts as one that cannot be
    // opened: it could not be read as an image anyway.
    FileHandle file(openInput(path));
    if (!file) return kFailed;  // an unopenable source has no error line

    BmpHeaders headers;
    if (!loadHeaders(file.get(), &headers))
        return fail(kBadHeaders, "Error: failed to read BMP headers\n");
    switch (checkFormat(headers)) {
        case LoadStatus::notBmp: return fail(kNotBmp, "Error: not a BMP file\n");
        case LoadStatus::compressed:
            return fail(kCompressed, "Error: only uncompressed BMPs are supported\n");
        default: break;
    }
    const unsigned bitCount = headers.info.biBitCount;
    if (bitCount != 24 && bitCount != 32)
        return fail(kBadDepth, "Error: only 24-bit and 32-bit BMPs are supported\n");

    // Counts below 1 would divide by zero or cut nothing.
    if (columns < 1 || rows < 1)
        return fail(kFailed, "Error: grid %dx%d needs at least one column and one row\n", columns, rows);
    const std::int32_t width = headers.info.biWidth;
    const std::int64_t height = rowCount(headers.info);
    if (columns > width || rows > height)
        return fail(kFailed, "Error: grid %dx%d is larger than image %" PRId32 "x%" PRId64 "\n",
                    columns, rows, width, height);

    switch (loadPixels(file.get(), headers, source)) {
        case LoadStatus::ok: return kDone;
        case LoadStatus::shortPixels: return fail(kFailed, "Error: failed to read pixel data\n");
        default: return fail(kFailed, "Error: out of memory\n");  // too large, or no memory
    }
}

}  // namespace

extern "C" TESSIVO_API int Parvex(const bmpgrid_wchar_t* sourcePath, int columns, int rows,
                                  const bmpgrid_wchar_t* outputDir) {
    if (!sourcePath || !outputDir)
        return fail(kFailed, "Error: source path and output directory must not be null\n");

    // A source path that does not convert names no file that could be opened.
    HeapChars source;
    const NarrowStatus converted = narrowPath(sourcePath, &source);
    if (converted == NarrowStatus::outOfMemory) return fail(kFailed, "Error: out of memory\n");
    if (converted != NarrowStatus::ok) return kFailed;

    PixelImage image;
    int result = loadSource(source.get(), columns, rows, &image);
    if (result != kDone) return result;

    char dir[kDirBufferSize];
    result = prepareDirectory(outputDir, dir);
    if (result != kDone) return result;

    for (int r = 0; r < rows; ++r) {
        const tessivo::Span rowSpan = tessivo::gridSpan(image.rows, rows, r);
        for (int c = 0; c < columns; ++c) {
            const tessivo::Span columnSpan = tessivo::gridSpan(image.width, columns, c);
            NameBuffer name;
            pieceName(name, dir, r, c);
            result = tessivo::writePiece(image, name, columnSpan, rowSpan);
            if (result != kDone) return result;
        }
    }
    return kDone;
}
