#include "jobs.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fast_paste.h"
#include "mosarel.h"
#include "sample_offsets.h"
#include "tessivo.h"
#include "tilt.h"
#include "tilted_bands.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::size_t strideOf(long width, int bitCount) {
    return static_cast<std::size_t>((width * (bitCount / 8) + 3) / 4 * 4);
}

std::string pieceName(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A BMP read by the benchmark's own few lines, independent of the libraries.
struct Picture {
    long width = 0;
    long rows = 0;
    int bitCount = 0;
    std::size_t stride = 0;
    std::vector<unsigned char> pixels;  // rows in file order
};

bool readHeader(std::FILE* file, Picture* picture, std::uint32_t* offBits) {
    unsigned char h[54];
    if (std::fread(h, 1, sizeof h, file) != sizeof h || h[0] != 'B' || h[1] != 'M') return false;
    *offBits = le32(h + 10);
    picture->width = static_cast<std::int32_t>(le32(h + 18));
    const long height = static_cast<std::int32_t>(le32(h + 22));
    picture->rows = height < 0 ? -height : height;
    picture->bitCount = h[28] | h[29] << 8;
    picture->stride = strideOf(picture->width, picture->bitCount);
    return std::fseek(file, static_cast<long>(*offBits), SEEK_SET) == 0;
}

bool readPicture(const std::string& path, Picture* picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::uint32_t offBits = 0;
    bool ok = readHeader(file, picture, &offBits);
    if (ok) {
        picture->pixels.resize(picture->stride * static_cast<std::size_t>(picture->rows));
        ok = std::fread(picture->pixels.data(), 1, picture->pixels.size(), file) == picture->pixels.size();
    }
    std::fclose(file);
    return ok;
}

// A picture whose bytes do not repeat along a row or down a column, so
// that a piece put in the wrong place or a shifted row shows.
int makePicture(const std::string& path, long width, long height, int bitCount) {
    const int bytesPerPixel = bitCount / 8;
    const std::size_t stride = strideOf(width, bitCount);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 1;
    unsigned char h[54] = {'B', 'M'};
    put32(h + 2, static_cast<std::uint32_t>(54 + stride * static_cast<std::size_t>(height)));
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height));
    h[26] = 1;
    h[28] = static_cast<unsigned char>(bitCount);
    put32(h + 34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)));
    bool ok = std::fwrite(h, 1, sizeof h, file) == sizeof h;
    std::vector<unsigned char> row(stride, 0);
    for (long y = 0; y < height && ok; ++y) {
        for (long x = 0; x < width; ++x)
            for (int ch = 0; ch < bytesPerPixel; ++ch)
                row[static_cast<std::size_t>(x * bytesPerPixel + ch)] =
                    static_cast<unsigned char>(x * 29 + y * 71 + ch * 113 + ((x * y) >> 5));
        ok = std::fwrite(row.data(), 1, stride, file) == stride;
    }
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

// The floor for slicing: one whole-file read, then one whole-file write per
// piece of the size the slicer writes, through plain default streams.
int floorSlice(const std::string& source, int columns, int rows, const std::string& dir, double* seconds) {
    const Clock::time_point start = Clock::now();
    const long size = fileSize(source);
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in || size < 54) return 1;
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
    if (!bytes || std::fread(bytes, 1, static_cast<std::size_t>(size), in) != static_cast<std::size_t>(size)) return 1;
    std::fclose(in);
    const long width = static_cast<std::int32_t>(le32(bytes + 18));
    const long height = static_cast<std::int32_t>(le32(bytes + 22));
    const int bitCount = bytes[28];
    std::size_t from = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const long w = width / columns + (c < width % columns ? 1 : 0);
            const long h = height / rows + (r < height % rows ? 1 : 0);
            const std::size_t pieceSize = 54 + strideOf(w, bitCount) * static_cast<std::size_t>(h);
            std::FILE* out = std::fopen(pieceName(dir, r, c).c_str(), "wb");
            if (!out) return 1;
            if (from + pieceSize > static_cast<std::size_t>(size)) from = 0;
            const bool ok = std::fwrite(bytes + from, 1, pieceSize, out) == pieceSize;
            if (std::fclose(out) != 0 || !ok) return 1;
            from += pieceSize;
        }
    std::free(bytes);
    *seconds = secondsSince(start);
    return 0;
}

// The floor for joining: every piece file read whole, one after another,
// into one block of the output's size, and that block written with one
// request.
int floorJoin(const std::string& dir, int columns, int rows, const std::string& output, double* seconds) {
    const Clock::time_point start = Clock::now();
    std::vector<long> sizes;
    std::size_t total = 54;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            sizes.push_back(fileSize(pieceName(dir, r, c)));
            if (sizes.back() < 54) return 1;
            total += static_cast<std::size_t>(sizes.back() - 54);
        }
    unsigned char* block = static_cast<unsigned char*>(std::malloc(total));
    if (!block) return 1;
    std::size_t at = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const auto size = static_cast<std::size_t>(sizes[static_cast<std::size_t>(r * columns + c)]);
            std::FILE* in = std::fopen(pieceName(dir, r, c).c_str(), "rb");
            if (!in || std::fread(block + at, 1, size, in) != size) return 1;
            std::fclose(in);
            at += size - 54;
        }
    std::FILE* out = std::fopen(output.c_str(), "wb");
    if (!out) return 1;
    const bool ok = std::fwrite(block, 1, total, out) == total;
    if (std::fclose(out) != 0 || !ok) return 1;
    std::free(block);
    *seconds = secondsSince(start);
    return 0;
}

// The pieces of a grid with their cells, as the joiner measures them.
struct Grid {
    std::vector<Picture> pieces;  // row-major
    std::vector<long> colX, rowY;
    long totalW = 0, totalH = 0, maxDim = 0;
    int bitCount = 0;
};

bool readGrid(const std::string& dir, int columns, int rows, Grid* grid) {
    grid->pieces.resize(static_cast<std::size_t>(columns * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!readPicture(pieceName(dir, r, c), &grid->pieces[static_cast<std::size_t>(r * columns + c)]))
                return false;
    for (int c = 0; c < columns; ++c) {
        grid->colX.push_back(grid->totalW);
        grid->totalW += grid->pieces[static_cast<std::size_t>(c)].width;
        grid->maxDim = std::max(grid->maxDim, grid->pieces[static_cast<std::size_t>(c)].width);
    }
    for (int r = 0; r < rows; ++r) {
        const long h = grid->pieces[static_cast<std::size_t>(r * columns)].rows;
        grid->rowY.push_back(grid->totalH);
        grid->totalH += h;
        grid->maxDim = std::max(grid->maxDim, h);
    }
    grid->bitCount = grid->pieces[0].bitCount;
    return true;
}

struct Canvas {
    long width = 0, rows = 0;
    std::size_t stride = 0;
    long margin = 0;
    std::vector<unsigned char> pixels;
};

Canvas whiteCanvas(const Grid& grid, int maxTilt) {
    Canvas canvas;
    canvas.margin = static_cast<long>(std::ceil(static_cast<double>(grid.maxDim) * std::sin(maxTilt * mosarel::DEG_TO_RAD))) + 2;
    canvas.width = grid.totalW + 2 * canvas.margin;
    canvas.rows = grid.totalH + 2 * canvas.margin;
    canvas.stride = strideOf(canvas.width, grid.bitCount);
    canvas.pixels.assign(canvas.stride * static_cast<std::size_t>(canvas.rows), 255);
    return canvas;
}

using PasteFunction = decltype(&mosarel::rotatePaste);

// Pastes every piece as the joiner does, with the angles of srand(seed).
// Returns the seconds spent in the placement alone.
double pasteAll(const Grid& grid, int columns, int rows, int maxTilt, unsigned seed, PasteFunction paste,
                Canvas* canvas) {
    std::srand(seed);
    double seconds = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Picture& p = grid.pieces[static_cast<std::size_t>(r * columns + c)];
            const double angle = mosarel::randomTilt(maxTilt);
            const Clock::time_point start = Clock::now();
            paste(canvas->pixels.data(), static_cast<std::int32_t>(canvas->width),
                  static_cast<std::int32_t>(canvas->rows), static_cast<std::int32_t>(canvas->stride),
                  p.pixels.data(), static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.rows),
                  static_cast<std::int32_t>(p.stride), canvas->margin + grid.colX[static_cast<std::size_t>(c)] + p.width / 2,
                  canvas->margin + grid.rowY[static_cast<std::size_t>(r)] + p.rows / 2, angle, p.bitCount / 8);
            seconds += secondsSince(start);
        }
    return seconds;
}

long piecePixels(const Grid& grid) {
    long count = 0;
    for (const Picture& p : grid.pieces) count += p.width * p.rows;
    return count;
}

// The straight join's output holds the source's pixel rows exactly, with
// row padding 255.
int checkStraight(const std::string& source, const std::string& output) {
    Picture in, out;
    if (!readPicture(source, &in) || !readPicture(output, &out)) return 1;
    if (in.width != out.width || in.rows != out.rows || in.bitCount != out.bitCount) return 1;
    const std::size_t rowBytes = static_cast<std::size_t>(in.width * (in.bitCount / 8));
    for (long y = 0; y < in.rows; ++y) {
        const unsigned char* a = in.pixels.data() + static_cast<std::size_t>(y) * in.stride;
        const unsigned char* b = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
        if (std::memcmp(a, b, rowBytes) != 0) return 1;
        for (std::size_t i = rowBytes; i < out.stride; ++i)
            if (b[i] != 255) return 1;
    }
    return 0;
}

// The tilted join's output equals the canvas that rotatePaste, the
// per-pixel rule, draws from the same pieces and the same seed.
int checkTilted(const std::string& dir, int columns, int rows, int maxTilt, unsigned seed,
                const std::string& output) {
    Grid grid;
    Picture out;
    if (!readGrid(dir, columns, rows, &grid) || !readPicture(output, &out)) return 1;
    Canvas reference = whiteCanvas(grid, maxTilt);
    pasteAll(grid, columns, rows, maxTilt, seed, mosarel::rotatePaste, &reference);
    return out.width == reference.width && out.rows == reference.rows && out.pixels == reference.pixels ? 0 : 1;
}

// The fast placement with its portable inner loop, as it runs where the
// processor has no wider one.
void portablePaste(unsigned char* canvas, std::int32_t canvasW, std::int32_t canvasH, std::int32_t canvasStride,
                   const unsigned char* piece, std::int32_t pw, std::int32_t ph, std::int32_t pieceStride,
                   std::int64_t centreX, std::int64_t centreY, double angleDegrees, std::int32_t bytesPerPixel) {
    mosarel::fastRotatePasteWith(mosarel::sampleOffsetsPortable, canvas, canvasW, canvasH, canvasStride, piece, pw,
                                 ph, pieceStride, centreX, centreY, angleDegrees, bytesPerPixel);
}

const char* pathName(mosarel::SampleFunction best) {
    mosarel::SampleFunction versions[4];
    const int count = mosarel::runnableSampleOffsets(versions);
    static const char* const names[] = {"portable", "AVX2", "AVX-512"};
    for (int v = 0; v < count && v < 3; ++v)
        if (versions[v] == best) return names[v];
    return "unknown";
}

// The placement alone, on the same pieces and angles as the joiner, each
// piece read from its file just before it is placed, as the joiner does
// (so that it is as warm in the caches as there). Times the fast placement
// with the inner loop the joiner picks, the same with the portable inner
// loop, and the per-pixel rule, on canvases of their own; all three must
// agree. Reports the three in nanoseconds per piece pixel and the name of
// the inner loop picked.
int timePlacement(const std::string& dir, int columns, int rows, int maxTilt, unsigned seed, std::FILE* report) {
    Grid grid;
    if (!readGrid(dir, columns, rows, &grid)) return 1;
    const Canvas white = whiteCanvas(grid, maxTilt);
    Canvas canvases[3] = {white, white, white};
    const PasteFunction pastes[3] = {mosarel::fastRotatePaste, portablePaste, mosarel::rotatePaste};
    double seconds[3] = {0, 0, 0};
    for (int version = 0; version < 3; ++version) {
        Canvas& canvas = canvases[version];
        std::srand(seed);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                Picture p;
                if (!readPicture(pieceName(dir, r, c), &p)) return 1;
                const double angle = mosarel::randomTilt(maxTilt);
                const Clock::time_point start = Clock::now();
                pastes[version](canvas.pixels.data(), static_cast<std::int32_t>(canvas.width),
                                static_cast<std::int32_t>(canvas.rows), static_cast<std::int32_t>(canvas.stride),
                                p.pixels.data(), static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.rows),
                                static_cast<std::int32_t>(p.stride),
                                canvas.margin + grid.colX[static_cast<std::size_t>(c)] + p.width / 2,
                                canvas.margin + grid.rowY[static_cast<std::size_t>(r)] + p.rows / 2, angle,
                                p.bitCount / 8);
                seconds[version] += secondsSince(start);
            }
    }
    const double pixels = static_cast<double>(piecePixels(grid));
    std::fprintf(report, "%.9g %.9g %.9g %s\n", seconds[0] * 1e9 / pixels, seconds[1] * 1e9 / pixels,
                 seconds[2] * 1e9 / pixels, pathName(mosarel::bestSampleOffsets()));
    return canvases[0].pixels == canvases[2].pixels && canvases[1].pixels == canvases[2].pixels ? 0 : 1;
}

// The most the tilted join's memory may grow by, as the joiner's own rule
// sets it: its band, and for every band the windows of the pieces whose
// turned box may reach it, each of min(rows, (B + width x sin t) / cos t +
// 3) rows (B the band's rows, t the largest tilt; a piece of at most 64 KiB
// of rows whole), with every piece turned by as much as the tilt allows;
// a 64 KiB stream buffer for each piece kept open; and what the first pass
// keeps of every piece. From the pieces' headers alone.
int tiltBound(const std::string& dir, int columns, int rows, int maxTilt, std::FILE* report) {
    std::vector<Picture> pieces(static_cast<std::size_t>(columns * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            std::FILE* file = std::fopen(pieceName(dir, r, c).c_str(), "rb");
            std::uint32_t offBits = 0;
            const bool ok = file && readHeader(file, &pieces[static_cast<std::size_t>(r * columns + c)], &offBits);
            if (file) std::fclose(file);
            if (!ok) return 1;
        }
    std::vector<long> colX(1, 0), rowY(1, 0);
    long maxDim = 0;
    for (int c = 0; c < columns; ++c) {
        colX.push_back(colX.back() + pieces[static_cast<std::size_t>(c)].width);
        maxDim = std::max(maxDim, pieces[static_cast<std::size_t>(c)].width);
    }
    for (int r = 0; r < rows; ++r) {
        rowY.push_back(rowY.back() + pieces[static_cast<std::size_t>(r * columns)].rows);
        maxDim = std::max(maxDim, pieces[static_cast<std::size_t>(r * columns)].rows);
    }
    const double theta = maxTilt * mosarel::DEG_TO_RAD;
    const double si = std::fabs(std::sin(theta)), co = std::fabs(std::cos(theta));
    const long margin = static_cast<long>(std::ceil(static_cast<double>(maxDim) * std::sin(theta))) + 2;
    const long canvasH = rowY.back() + 2 * margin;
    const std::size_t canvasStride = strideOf(colX.back() + 2 * margin, pieces[0].bitCount);
    const long band = std::max<long>(1, std::min<long>(static_cast<long>(mosarel::kTiltedBandBytes / canvasStride), canvasH));
    // Each piece's box rows and window bytes.
    std::vector<long> top, bottom;
    std::vector<double> window;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Picture& p = pieces[static_cast<std::size_t>(r * columns + c)];
            const double half = (static_cast<double>(p.width) * si + static_cast<double>(p.rows)) / 2 + 2;
            const double centre = static_cast<double>(margin + rowY[static_cast<std::size_t>(r)] + p.rows / 2);
            top.push_back(static_cast<long>(std::floor(centre - half)));
            bottom.push_back(static_cast<long>(std::ceil(centre + half)));
            const double bytes = static_cast<double>(p.stride) * static_cast<double>(p.rows);
            const double windowRows = co > 0 ? (static_cast<double>(band) + static_cast<double>(p.width) * si) / co + 3
                                             : static_cast<double>(p.rows);
            window.push_back(bytes <= mosarel::kWholePieceBytes
                                 ? bytes
                                 : std::min(static_cast<double>(p.rows), windowRows) * static_cast<double>(p.stride));
        }
    double most = 0;
    for (long first = 0; first < canvasH; first += band) {
        double sum = 0;
        for (std::size_t k = 0; k < window.size(); ++k)
            if (bottom[k] >= first && top[k] <= first + band - 1) sum += window[k];
        most = std::max(most, sum);
    }
    const double open = static_cast<double>(std::min<std::size_t>(pieces.size(), mosarel::kMaxOpenTiltedPieces)) * 65536;
    const double kept = static_cast<double>(pieces.size() * sizeof(mosarel::TiltedPiece));
    std::fprintf(report, "%.9g\n",
                 (static_cast<double>(band) * static_cast<double>(canvasStride) + most + open + kept) / 1048576);
    return 0;
}

// Keeps the processor busy for a moment before a timed job, so that a core
// that was idle (and may have been clocked down, or handed to another
// virtual machine) is running at speed when the clock starts.
void warmUp() {
    const Clock::time_point start = Clock::now();
    volatile unsigned sink = 0;
    while (secondsSince(start) < 0.1)
        for (unsigned i = 0; i < 10000; ++i) sink = sink + i;
}

// A block aligned to 2 MiB and marked for large pages, as the libraries
// once took for whole images: kept here to show what the hint costs and
// gives against plain malloc.
void* hintedBlock(std::size_t size) {
    constexpr std::size_t kLargePage = std::size_t(2) << 20;
    void* block = nullptr;
    if (posix_memalign(&block, kLargePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(block, size / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    return block;
}

// Takes a fresh block of `mib` MiB, with the large-page hint or from plain
// malloc, and writes a byte to each 4 KiB page of it: the cost of the
// first touch.
int fillBlock(int mib, bool hinted, std::FILE* report) {
    const std::size_t size = static_cast<std::size_t>(mib) << 20;
    const Clock::time_point start = Clock::now();
    auto* block = static_cast<volatile unsigned char*>(hinted ? hintedBlock(size) : std::malloc(size));
    if (!block) return 1;
    for (std::size_t at = 0; at < size; at += 4096) block[at] = 1;
    const double seconds = secondsSince(start);
    std::free(const_cast<unsigned char*>(block));
    std::fprintf(report, "%.9g\n", seconds);
    return 0;
}

int timed(int result, double seconds, std::FILE* report) {
    if (result == 0) std::fprintf(report, "%.9g\n", seconds);
    return result;
}

}  // namespace

int runJob(int argc, char** argv, std::FILE* report) {
    const std::string job = argc > 0 ? argv[0] : "";
    const auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
    const auto number = [&](int i) { return std::atoi(arg(i).c_str()); };
    if (job == "idle") return timed(0, 0, report);
    if (job == "make") return makePicture(arg(1), number(2), number(3), number(4));
    const bool timedJob =
        job == "slice" || job == "join" || job == "floor-slice" || job == "floor-join" || job == "fill";
    if (timedJob) warmUp();
    if (job == "fill") return fillBlock(number(1), arg(2) == "hinted", report);
    if (job == "slice") {
        const Clock::time_point start = Clock::now();
        const int result = Parvex(wide(arg(1)).c_str(), number(2), number(3), wide(arg(4)).c_str());
        return timed(result == 999 ? 0 : 1, secondsSince(start), report);
    }
    if (job == "join") {
        // The same join with the system's large pages off for this process,
        // so that the large-page hint the libraries give has no effect.
        if (arg(7) == "no-large-pages" && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) return 1;
        std::srand(static_cast<unsigned>(number(6)));
        const Clock::time_point start = Clock::now();
        const int result = BMPJoin(wide(arg(1) + "/").c_str(), number(2), number(3), wide(arg(4)).c_str(), number(5));
        return timed(result == 999 ? 0 : 1, secondsSince(start), report);
    }
    double seconds = 0;
    if (job == "floor-slice") {
        const int result = floorSlice(arg(1), number(2), number(3), arg(4), &seconds);
        return timed(result, seconds, report);
    }
    if (job == "floor-join") {
        const int result = floorJoin(arg(1), number(2), number(3), arg(4), &seconds);
        return timed(result, seconds, report);
    }
    if (job == "check-straight") return checkStraight(arg(1), arg(2));
    if (job == "check-tilted")
        return checkTilted(arg(1), number(2), number(3), number(4), static_cast<unsigned>(number(5)), arg(6));
    if (job == "place")
        return timePlacement(arg(1), number(2), number(3), number(4), static_cast<unsigned>(number(5)), report);
    if (job == "tilt-bound") return tiltBound(arg(1), number(2), number(3), number(4), report);
    std::fprintf(stderr, "unknown job '%s'\n", job.c_str());
    return 2;
}

}  // namespace bench
