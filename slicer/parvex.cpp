// The slicing library's one exported function.
#include <cstring>

#include "narrow_path.h"
#include "piece_name.h"
#include "report.h"
#include "slice_band.h"
#include "source_rows.h"
#include "tessivo.h"

namespace {

using namespace bmpgrid;

constexpr int kDone = kResultDone;
constexpr int kFailed = kResultFailed;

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

    tessivo::SourceRows image;
    int result = tessivo::openSource(source.get(), columns, rows, &image);
    if (result != kDone) return result;

    char dir[kDirBufferSize];
    result = prepareDirectory(outputDir, dir);
    if (result != kDone) return result;

    // The source is read once, front to back: each row of pieces is written
    // from the source rows it cuts across before the next is begun.
    tessivo::ChunkBuffers buffers;
    if (!tessivo::makeChunkBuffers(&buffers)) return fail(kFailed, "Error: out of memory\n");
    for (int r = 0; r < rows; ++r) {
        const tessivo::Span rowSpan = tessivo::gridSpan(image.rows, rows, r);
        result = tessivo::sliceBand(image, dir, r, rowSpan, columns, buffers);
        if (result != kDone) return result;
    }
    return kDone;
}
