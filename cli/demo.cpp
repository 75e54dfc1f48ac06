// The demo: everything the libraries do, on a picture the tool draws itself.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "codecs.h"
#include "commands.h"
#include "file_bytes.h"
#include "image_load.h"
#include "mosarel.h"
#include "os.h"
#include "sample_picture.h"
#include "tessivo.h"
#include "utf16.h"

namespace cli {
namespace {

// Draws a sample BMP, slices it into pieces through the library, joins them once straight and once
// tilted, and checks that the straight join gives back the sample's pixels. With the codecs built
// in, it also writes PNG views. Each step reads files an earlier one left in the demo folder, so
// their order matters, and the first failure ends the run with a nonzero status. The grid
// constants below are shared by the slice, both joins and the view of the pieces, which must agree
// on them.
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kTilt = 12;
constexpr unsigned kSeed = 2026;

constexpr int kGap = 6;  // white between the pieces in the PNG view of the grid

namespace fs = std::filesystem;

// Creates a folder that did not exist: bmpgrid-demo, else bmpgrid-demo-2, ...
bool makeNewFolder(std::string* dir) {
    // Tries at most 999 names and writes *dir only once a folder is made, so on failure the caller
    // still has its own text for the error message.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? "bmpgrid-demo" : "bmpgrid-demo-" + std::to_string(n);
        std::error_code error;
        if (fs::create_directory(fs::u8path(name), error)) {
            *dir = name;
            return true;
        }
        // A real error, such as a parent that cannot be written to, would most likely meet the
        // next name too, so the search stops here. A name already taken just moves it on.
        if (error) return false;  // create_directory() gives no error for one that exists
    }
    return false;
}

bool ensureFolder(const std::string& dir) {
    std::error_code error;
    if (fs::is_directory(fs::u8path(dir), error)) return true;
    // Makes the last level only: for "a/b", the folder "a" must exist already.
    return fs::create_directory(fs::u8path(dir), error);
}

bool writePng(const Picture& picture, const std::string& path) {
    bmpgrid::FileHandle file(os::openFile(path, "wb"));
    if (!file) {
        reportFile("create", path, errno);
        return false;
    }
    // The picture's rows top line first, whatever their stored order.
    std::int32_t next = 0;
    const std::size_t rowBytes = picture.rowBytes();
    // Handed to the encoder as its source of rows: each call gives the next row down, so the calls
    // must come in order and no more than picture.rows times. In a bottom-up picture of 3 rows,
    // the first call copies stored row 2 and the last stored row 0.
    const auto row = [&](std::uint8_t* into) {
        const std::int32_t y = next++;
        const std::int32_t stored = picture.topDown ? y : picture.rows - 1 - y;
        std::copy_n(picture.pixels.get() + std::size_t(stored) * rowBytes, rowBytes, into);
        return true;
    };
    std::string reason;
    if (!encodePicture(picture, row, EncodeSettings(), file.get(), &reason)) {
        std::fprintf(stderr, "bmpgrid: cannot write '%s': %s\n", path.c_str(), reason.c_str());
        return false;
    }
    // Cleared so that a failed close reports its own cause and not a stale errno; if the close
    // sets none, EIO stands in.
    errno = 0;
    if (!bmpgrid::closeChecked(file)) {
        reportFile("write", path, errno ? errno : EIO);
        return false;
    }
    return true;
}

bool bmpAsPng(const std::string& bmp, const std::string& png) {
    bmpgrid::PixelImage image;
    if (!loadBmpFile(bmp, &image)) {
        std::fprintf(stderr, "bmpgrid: cannot read '%s'\n", bmp.c_str());
        return false;
    }
    return writePng(pictureOf(image), png);
}

// The pieces laid out apart on white, each where it came from: what the
// slice made, in one picture.
bool piecesAsPng(const std::string& pieces, const std::string& png) {
    Picture grid;
    // One gap before each column and one after the last: 4 columns need 5 gaps, 30 pixels in all,
    // and 3 rows need 4, or 24.
    grid.width = kSampleWidth + (kColumns + 1) * kGap;
    grid.rows = kSampleHeight + (kRows + 1) * kGap;
    // Filling every byte with 255 makes the gaps white, as only the pieces are drawn afterwards.
    if (!grid.allocate(255)) throw std::bad_alloc();
    int y0 = kGap;
    for (int r = 0; r < kRows; ++r) {
        int x0 = kGap, height = 0;
        for (int c = 0; c < kColumns; ++c) {
            const std::string name = pieces + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
            bmpgrid::PixelImage piece;
            if (!loadBmpFile(name, &piece)) {
                std::fprintf(stderr, "bmpgrid: cannot read '%s'\n", name.c_str());
                return false;
            }
            grid.xPelsPerMeter = piece.info.biXPelsPerMeter;
            grid.yPelsPerMeter = piece.info.biYPelsPerMeter;
            // Rows are copied in the order the piece stores them, at 3 bytes a pixel. This relies
            // on 24-bit pieces, as cut from the 24-bit sample. The piece's stride steps over its
            // row padding.
            for (std::int32_t y = 0; y < piece.rows; ++y)
                std::memcpy(grid.row(y0 + y) + std::size_t(x0) * 3,
                            piece.pixels.get() + std::size_t(y) * std::size_t(piece.stride), std::size_t(piece.width) * 3);
            x0 += piece.width + kGap;
            // The last piece of a strip sets how far down the next strip starts, so the pieces of
            // one strip are taken to be equally high.
            height = piece.rows;
        }
        y0 += height + kGap;
    }
    return writePng(grid, png);
}

WideString wideOf(const std::string& path) {
    WideString wide;
    toUtf16(path, &wide);  // paths built here from valid UTF-8 parts
    return wide;
}

// Whether two BMP files hold the same picture: same size and depth, the
// same bytes in every pixel of every row (the row padding is not pixels).
bool samePixels(const std::string& a, const std::string& b) {
    bmpgrid::PixelImage first, second;
    if (bmpgrid::loadImage(a.c_str(), &first) != bmpgrid::LoadStatus::ok) return false;
    if (bmpgrid::loadImage(b.c_str(), &second) != bmpgrid::LoadStatus::ok) return false;
    // The signs of biHeight must match too, because rows are compared in stored order: equal bytes
    // under opposite signs would show one picture upside down.
    if (first.width != second.width || first.rows != second.rows || first.bitCount != second.bitCount ||
        (first.info.biHeight < 0) != (second.info.biHeight < 0))
        return false;
    // At 24 bits, a row 5 pixels wide has 15 bytes to compare, though its stride is 16.
    const auto rowBytes = static_cast<std::size_t>(first.width) * (first.bitCount / 8u);
    for (std::int32_t y = 0; y < first.rows; ++y) {
        const unsigned char* p = first.pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(first.stride);
        const unsigned char* q = second.pixels.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(second.stride);
        if (std::memcmp(p, q, rowBytes) != 0) return false;
    }
    return true;
}

}  // namespace

int runDemo(const Args& args) {
    if (args.size() > 1) return usageError("demo", "expected at most one folder");
    std::string dir = args.empty() ? "bmpgrid-demo" : args[0];
    // Without an argument a new folder is made, so an earlier demo is left alone; a folder named
    // by the user may exist already.
    if (args.empty() ? !makeNewFolder(&dir) : !ensureFolder(dir)) {
        std::fprintf(stderr, "bmpgrid: cannot make '%s' a folder for the demo\n", dir.c_str());
        return kExitFailed;
    }
    const std::string sample = dir + "/sample.bmp";
    const std::string pieces = dir + "/pieces";
    const std::string joined = dir + "/joined.bmp";
    const std::string tilted = dir + "/tilted.bmp";

    if (!writeSamplePicture(sample)) {
        std::fprintf(stderr, "bmpgrid: cannot write '%s'\n", sample.c_str());
        return kExitFailed;
    }
    std::printf("Drew %s (%dx%d, 24-bit)\n\nSlicing it into %dx%d pieces:\n", sample.c_str(), kSampleWidth,
                kSampleHeight, kColumns, kRows);
    std::fflush(stdout);
    if (!ensureFolder(pieces)) {
        std::fprintf(stderr, "bmpgrid: cannot create the folder '%s'\n", pieces.c_str());
        return kExitFailed;
    }
    // The temporary wide strings live until the end of this statement, so their pointers hold for
    // the call but must not be kept after it.
    int result = Parvex(wideOf(sample).c_str(), kColumns, kRows, wideOf(pieces).c_str());
    if (result != TESSIVO_OK) return exitStatus(result);

    std::printf("\nJoining them straight:\n");
    std::fflush(stdout);
    // A tilt of 0 asks for the straight join, the one that can be compared with the sample byte
    // for byte.
    result = BMPJoin(wideOf(pieces + "/").c_str(), kColumns, kRows, wideOf(joined).c_str(), 0);
    if (result != MOSAREL_OK) return exitStatus(result);
    if (!samePixels(sample, joined)) {
        std::fprintf(stderr, "bmpgrid: %s does not hold the pixels of %s\n", joined.c_str(), sample.c_str());
        return kExitFailed;
    }
    std::printf("Check: %s has every pixel of %s\n", joined.c_str(), sample.c_str());

    std::printf("\nJoining them tilted by up to %d degrees (seed %u):\n", kTilt, kSeed);
    // Flushed so that the heading is out before the library runs, even when standard output is a
    // pipe or a file.
    std::fflush(stdout);
    // Seeded right before the tilted join: a call to rand() put in between would shift the
    // sequence that follows from kSeed.
    std::srand(kSeed);
    result = BMPJoin(wideOf(pieces + "/").c_str(), kColumns, kRows, wideOf(tilted).c_str(), kTilt);
    if (result != MOSAREL_OK) return exitStatus(result);

    const bool views = haveCodecs();
    // Stops at the first view that fails; the helpers have printed the reason by then.
    if (views && (!bmpAsPng(sample, dir + "/sample.png") || !piecesAsPng(pieces, dir + "/pieces.png") ||
                  !bmpAsPng(tilted, dir + "/tilted.png")))
        return kExitFailed;

    std::printf("\nWrote:\n");
    // No path listed below is longer than this one, so it sets the column:
    // "bmpgrid-demo/joined.bmp" gives 23.
    const int width = static_cast<int>(joined.size());
    std::printf("  %-*s  the sample picture\n", width, sample.c_str());
    // Cut by the library itself from a bottom-up BMP, so named by its
    // stored rows, which the tool's own slice does not do.
    std::printf("  %-*s  %d pieces, cut by the library: row 0 is the bottom strip (join --stored-rows)\n", width,
                (pieces + "/").c_str(), kColumns * kRows);
    std::printf("  %-*s  joined straight\n", width, joined.c_str());
    std::printf("  %-*s  joined tilted\n", width, tilted.c_str());
    if (views) std::printf("  %-*s  PNG views: sample.png, pieces.png, tilted.png\n", width, (dir + "/*.png").c_str());
    return kExitOk;
}

}  // namespace cli
