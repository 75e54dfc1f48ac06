// Writes the fuzzers' seed corpus from generated pictures: valid files of
// several shapes and depths, and one file for each header fault.
// Usage: make_corpus OUTPUT_DIR   (writes OUTPUT_DIR/slicer, OUTPUT_DIR/joiner
// and OUTPUT_DIR/stdin, and with the image codecs OUTPUT_DIR/png,
// OUTPUT_DIR/jpeg and OUTPUT_DIR/exif)

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_fixture.h"

#if BMPGRID_IMAGE_CODECS
#include "codec_corpus.h"
#endif

namespace {

using fixture::Bytes;
using fixture::Shape;

void save(const std::string& path, const Bytes& bytes) { fixture::writeFile(path, bytes); }

// Prepends the two count bytes that the slicer target reads back as signed 8-bit values, so counts
// from -128 to 127 survive the trip: -1 is stored as 255 and read as -1 again.
Bytes withCounts(int columns, int rows, const Bytes& file) {
    Bytes input = {static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows)};
    input.insert(input.end(), file.begin(), file.end());
    return input;
}

// A joiner input: counts, tilt, then each piece with its 2-byte length.
Bytes joinInput(int columns, int rows, int tilt, const std::vector<Bytes>& pieces) {
    // The tilt is narrowed to one byte like the counts: -100 is stored as 156, which is -100 again
    // when taken as a signed byte.
    Bytes input = {static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows),
                   static_cast<std::uint8_t>(tilt)};
    for (const Bytes& piece : pieces) {
        // The length goes in low byte first: a piece of 300 bytes gives 44, then 1 (1 * 256 + 44).
        // Two bytes can state at most 65535, so pieces must stay below 64 KiB or the stated length
        // would wrap.
        input.push_back(static_cast<std::uint8_t>(piece.size()));
        input.push_back(static_cast<std::uint8_t>(piece.size() >> 8));
        input.insert(input.end(), piece.begin(), piece.end());
    }
    return input;
}

// One way to break a valid BMP: `spoil` edits the file's bytes in place, and `name` becomes the
// seed's file name, so names must be unique within the table.
struct Fault {
    const char* name;
    void (*spoil)(Bytes&);
};

// Each entry expects a complete BMP, since the lambdas write at fixed header offsets without
// checking the size. Apart from the two that shorten the file, they leave its length alone, so the
// header contradicts the data that follows. In the last entry 70000 x 70000 is 4900000000, more
// than the 4294967295 that 32 bits can hold.
const std::vector<Fault> kFaults = {
    {"truncated-headers", [](Bytes& b) { b.resize(30); }},
    {"wrong-magic", [](Bytes& b) { b[1] = 'X'; }},
    {"compressed", [](Bytes& b) { fixture::put32(b, 30, 1); }},
    {"bits-8", [](Bytes& b) { fixture::put16(b, 28, 8); }},
    {"bits-16", [](Bytes& b) { fixture::put16(b, 28, 16); }},
    {"bits-1", [](Bytes& b) { fixture::put16(b, 28, 1); }},
    {"width-0", [](Bytes& b) { fixture::put32(b, 18, 0); }},
    {"width-negative", [](Bytes& b) { fixture::put32(b, 18, 0xFFFFFFF0u); }},
    {"width-huge", [](Bytes& b) { fixture::put32(b, 18, 0x7FFFFFFF); }},
    {"height-0", [](Bytes& b) { fixture::put32(b, 22, 0); }},
    {"height-most-negative", [](Bytes& b) { fixture::put32(b, 22, 0x80000000u); }},
    {"offset-past-end", [](Bytes& b) { fixture::put32(b, 10, 100000); }},
    {"offset-in-headers", [](Bytes& b) { fixture::put32(b, 10, 20); }},
    {"pixels-short", [](Bytes& b) { b.pop_back(); }},
    {"size-over-32-bits", [](Bytes& b) { fixture::put32(b, 18, 70000); fixture::put32(b, 22, 70000); }},
};

}  // namespace

// Slicer and joiner seeds come first, then the codec seeds, and the stdin folder last because it
// is filled from the files already written. Returns 2 for wrong usage and 1 when the codec corpus
// fails, in which case no stdin seeds are made.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus OUTPUT_DIR\n");
        return 2;
    }
    const std::string out = argv[1];
    for (const std::string& dir : {out + "/slicer", out + "/joiner"}) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
    }

    // Valid sources: every width modulo 4, both depths, both row orders,
    // longer info headers and a colour table.
    int n = 0;
    const std::vector<Shape> shapes = {{5, 4, 24, false}, {6, 3, 24, true},  {7, 5, 32, false},
                                       {8, 2, 32, true},  {9, 6, 24, false, 124}, {4, 4, 32, false, 40, 4},
                                       {1, 1, 24, false}, {3, 7, 24, true, 108}};
    for (const Shape& shape : shapes) {
        const Bytes file = fixture::makeBmp(shape);
        // `n` advances twice per shape, so shape 0 becomes valid-0 and valid-1. For the 1 x 1
        // shape, the 2 x 2 grid asks for more pieces than there are pixels.
        save(out + "/slicer/valid-" + std::to_string(n++), withCounts(2, 2, file));
        // As many columns as pixels across: the narrowest pieces a grid can ask for, one pixel
        // each.
        save(out + "/slicer/valid-" + std::to_string(n++), withCounts(shape.width, 1, file));
    }
    save(out + "/slicer/count-0", withCounts(0, 1, fixture::makeBmp({4, 4, 24})));
    save(out + "/slicer/count-negative", withCounts(-1, 3, fixture::makeBmp({4, 4, 24})));
    save(out + "/slicer/grid-too-large", withCounts(5, 1, fixture::makeBmp({4, 4, 24})));
    for (const Fault& fault : kFaults) {
        // Built afresh for each fault, so that a seed carries one fault and not those before it.
        Bytes file = fixture::makeBmp({6, 4, 24});
        fault.spoil(file);
        save(out + std::string("/slicer/") + fault.name, withCounts(2, 2, file));
    }

    // Joiner sets: grids of pieces such as the slicer writes, straight and
    // tilted, and grids with one spoilt piece.
    auto grid = [](int columns, int rows, int bitCount, bool topDown) {
        std::vector<Bytes> pieces;
        // Pieces are stored row by row. The first column is one pixel wider and the first row one
        // pixel higher, as when a remainder is left over: a 2 x 2 grid holds 4x3, 3x3, 4x2 and
        // 3x2, together 7 x 5.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                pieces.push_back(fixture::makeBmp({3 + (c == 0), 2 + (r == 0), bitCount, topDown, 40, 0, r * 4 + c}));
        return pieces;
    };
    save(out + "/joiner/straight-2x2-24", joinInput(2, 2, 0, grid(2, 2, 24, false)));
    save(out + "/joiner/straight-3x1-32", joinInput(3, 1, 0, grid(3, 1, 32, true)));
    save(out + "/joiner/tilted-2x2-24", joinInput(2, 2, 15, grid(2, 2, 24, true)));
    save(out + "/joiner/tilted-negative-1x3", joinInput(1, 3, -100, grid(1, 3, 32, false)));
    save(out + "/joiner/tilted-90-1x1", joinInput(1, 1, 90, grid(1, 1, 24, false)));
    save(out + "/joiner/count-0", joinInput(0, 2, 0, grid(1, 2, 24, false)));
    std::vector<Bytes> mixed = grid(2, 2, 24, false);
    // Index 3 is the bottom right piece, 3 x 2 in this grid. The replacement keeps that size, so
    // only its depth disagrees with the others.
    mixed[3] = fixture::makeBmp({3, 2, 32});
    save(out + "/joiner/depth-mismatch", joinInput(2, 2, 0, mixed));
    std::vector<Bytes> oversized = grid(2, 2, 24, false);
    oversized[3] = fixture::makeBmp({9, 9, 24});
    save(out + "/joiner/oversized", joinInput(2, 2, 0, oversized));
    save(out + "/joiner/oversized-tilted", joinInput(2, 2, 30, oversized));
    // The counts promise four pieces but only the first one follows.
    save(out + "/joiner/missing", joinInput(2, 2, 0, {grid(2, 2, 24, false)[0]}));
    for (const Fault& fault : kFaults) {
        std::vector<Bytes> pieces = grid(2, 1, 24, false);
        // Only the second piece is spoilt, so the fault sits behind a sound first piece.
        fault.spoil(pieces[1]);
        save(out + std::string("/joiner/") + fault.name, joinInput(2, 1, 0, pieces));
    }
#if BMPGRID_IMAGE_CODECS
    if (!writeCodecCorpus(out)) return 1;
#endif
    // The tool's standard input takes every one of these files as it is:
    // the slicer's without their two count bytes.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(out + "/stdin", error);
    // Joiner inputs are left out, being several pieces with lengths between them and not one
    // picture. The png and jpeg folders may not exist, hence the check before each is listed.
    for (const char* kind : {"slicer", "png", "jpeg"}) {
        if (!fs::is_directory(out + "/" + kind, error)) continue;
        for (const auto& entry : fs::directory_iterator(out + "/" + kind)) {
            Bytes file = fixture::readFile(entry.path().string());
            // Slicer seeds hold at least the two bytes that withCounts put there, which this erase
            // relies on.
            if (std::string(kind) == "slicer") file.erase(file.begin(), file.begin() + 2);
            // The kind in front keeps equal names from different folders apart, as in
            // slicer-valid-0.
            save(out + "/stdin/" + kind + "-" + entry.path().filename().string(), file);
        }
    }
    std::printf("corpus written to %s\n", out.c_str());
    return 0;
}
