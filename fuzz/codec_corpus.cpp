// Valid pictures of several shapes (with and without alpha, JPEG at two
// qualities, with every EXIF orientation and one with a JFIF density; PNGs
// of every colour type, depth and interlacing),
// EXIF blocks for the orientation parser,
// and one file for each fault a header or the data can have: cut short,
// a size claimed past the fuzzers' limit, a damaged scan.
#include "codec_corpus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <spng.h>

#include "codecs.h"
#include "support/codec_headers.h"

namespace {

using fixture::Bytes;
using fixture::exifSegment;
using fixture::findMarker;
using fixture::jpegClaiming;
using fixture::pngClaiming;
using fixture::withSegmentAfterSoi;

struct Seed {
    int width, height;
    bool alpha;
};

// A picture with no two pixels or channels alike, encoded by the tool.
bool encode(const Seed& seed, cli::PictureFormat format, int quality, Bytes* file) {
    cli::PictureShape shape;
    shape.width = seed.width, shape.rows = seed.height, shape.alpha = seed.alpha, shape.topDown = true;
    std::int32_t y = 0;
    const auto next = [&](std::uint8_t* row) {
        for (std::int32_t x = 0; x < shape.width; ++x) {
            std::uint8_t* p = row + std::size_t(x) * std::size_t(shape.bytesPerPixel());
            p[0] = std::uint8_t(17 * x + 3 * y), p[1] = std::uint8_t(29 * y + x), p[2] = std::uint8_t(255 - 7 * x);
            if (shape.alpha) p[3] = std::uint8_t(40 * (x + y));
        }
        ++y;
        return true;
    };
    cli::EncodeSettings settings;
    settings.format = format;
    settings.quality = quality;
    std::FILE* out = std::tmpfile();
    std::string reason;
    if (!out || !cli::encodePicture(shape, next, settings, out, &reason)) {
        std::fprintf(stderr, "make_corpus: cannot encode a seed: %s\n", reason.c_str());
        if (out) std::fclose(out);
        return false;
    }
    file->resize(static_cast<std::size_t>(std::ftell(out)));
    std::rewind(out);
    const bool read = std::fread(file->data(), 1, file->size(), out) == file->size();
    std::fclose(out);
    return read;
}

// A PNG of a kind the tool's encoder never writes (grey, palette, 16 bits,
// interlaced, a transparent colour, a density), written by libspng from
// raw bytes in PNG's own layout, so that the fuzzer starts from every branch
// of the tool's conversion rather than has to find a header byte for each.
struct PngKind {
    const char* name;
    std::uint8_t colourType, bitDepth, interlace;
    bool transparentColour, density;
};

bool encodeKind(const PngKind& kind, Bytes* file) {
    const std::uint32_t width = 7, height = 5;
    const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    const std::size_t rowBytes = (std::size_t(width) * channels[kind.colourType] * kind.bitDepth + 7) / 8;
    Bytes pixels(rowBytes * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(37 * i + 11);
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return false;
    spng_ihdr ihdr{};
    ihdr.width = width, ihdr.height = height, ihdr.bit_depth = kind.bitDepth;
    ihdr.color_type = kind.colourType, ihdr.interlace_method = kind.interlace;
    int code = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (!code) code = spng_set_ihdr(ctx, &ihdr);
    if (!code && kind.colourType == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        plte.n_entries = 1u << kind.bitDepth;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {std::uint8_t(i * 40), std::uint8_t(255 - i * 20), std::uint8_t(i * 9), 0};
        code = spng_set_plte(ctx, &plte);
        if (!code && kind.transparentColour) {
            spng_trns trns{};
            trns.n_type3_entries = 3;
            trns.type3_alpha[0] = 0, trns.type3_alpha[1] = 128, trns.type3_alpha[2] = 255;
            code = spng_set_trns(ctx, &trns);
        }
    } else if (!code && kind.transparentColour) {
        spng_trns trns{};
        trns.gray = 11, trns.red = 11, trns.green = 48, trns.blue = 85;
        code = spng_set_trns(ctx, &trns);
    }
    if (!code && kind.density) {
        spng_phys phys{};
        phys.ppu_x = 11811, phys.ppu_y = 3937, phys.unit_specifier = 1;  // 300 and 100 dots per inch
        code = spng_set_phys(ctx, &phys);
    }
    if (!code) code = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* png = code ? nullptr : spng_get_png_buffer(ctx, &size, &code);
    spng_ctx_free(ctx);
    if (!png) {
        std::fprintf(stderr, "make_corpus: cannot write the PNG seed %s: %s\n", kind.name, spng_strerror(code));
        return false;
    }
    file->assign(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
    std::free(png);
    return true;
}

bool save(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!file || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

Bytes cut(const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + std::ptrdiff_t(std::min(size, file.size()))); }

// APP1 payloads for the EXIF parser: every orientation in both byte
// orders, and one for each way a block can be damaged.
bool writeExifCorpus(const std::string& dir) {
    bool ok = true;
    const auto payload = [](int orientation, bool bigEndian) {
        const Bytes segment = exifSegment(orientation, bigEndian);
        return Bytes(segment.begin() + 4, segment.end());  // after the marker and the length
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (const bool bigEndian : {false, true})
            ok = save(dir + "/orientation-" + std::to_string(orientation) + (bigEndian ? "-mm" : "-ii"),
                      payload(orientation, bigEndian)) && ok;
    const Bytes good = payload(6, false);
    // The TIFF header starts after "Exif\0\0"; its first directory at 8,
    // two entries of 12 bytes, the orientation the second.
    const std::size_t tiff = 6, second = tiff + 8 + 2 + 12;
    struct Edit {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Edit edits[] = {{"not-exif", 0, 'e'},          {"byte-order-unknown", tiff, 'X'},
                          {"not-42", tiff + 2, 43},        {"directory-past-the-end", tiff + 4, 0xF0},
                          {"entries-past-the-end", tiff + 8, 40}, {"orientation-not-short", second + 2, 4},
                          {"orientation-count-2", second + 4, 2}, {"orientation-0", second + 8, 0},
                          {"orientation-9", second + 8, 9}};
    for (const Edit& edit : edits) {
        Bytes damaged = good;
        damaged[edit.at] = edit.value;
        ok = save(dir + "/" + edit.name, damaged) && ok;
    }
    ok = save(dir + "/cut-in-the-entry", cut(good, second + 9)) && ok;
    ok = save(dir + "/header-only", cut(good, tiff + 8)) && ok;
    return ok;
}

}  // namespace

bool writeCodecCorpus(const std::string& out) {
    const std::string png = out + "/png", jpeg = out + "/jpeg", exif = out + "/exif";
    for (const std::string& dir : {png, jpeg, exif}) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
    }
    const std::vector<Seed> seeds = {{1, 1, false}, {5, 3, false}, {16, 8, true}, {9, 17, false}, {33, 2, true}};
    bool ok = true;
    int n = 0;
    for (const Seed& seed : seeds) {
        Bytes p, j, low;
        if (!encode(seed, cli::PictureFormat::kPng, 90, &p) || !encode(seed, cli::PictureFormat::kJpeg, 90, &j) ||
            !encode(seed, cli::PictureFormat::kJpeg, 20, &low))
            return false;
        const std::string name = "valid-" + std::to_string(n++);
        ok = save(png + "/" + name, p) && save(jpeg + "/" + name, j) && save(jpeg + "/" + name + "-quality-20", low) && ok;
    }
    const PngKind kinds[] = {
        {"grey-1", SPNG_COLOR_TYPE_GRAYSCALE, 1, 0, false, false},
        {"grey-16-transparent", SPNG_COLOR_TYPE_GRAYSCALE, 16, 0, true, false},
        {"grey-alpha-8-interlaced", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, 1, false, false},
        {"palette-4-transparent", SPNG_COLOR_TYPE_INDEXED, 4, 0, true, false},
        {"palette-8-interlaced", SPNG_COLOR_TYPE_INDEXED, 8, 1, false, true},
        {"colour-16-density", SPNG_COLOR_TYPE_TRUECOLOR, 16, 0, false, true},
        {"colour-8-transparent-interlaced", SPNG_COLOR_TYPE_TRUECOLOR, 8, 1, true, false},
        {"colour-alpha-16-interlaced", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, 1, false, false},
    };
    for (const PngKind& kind : kinds) {
        Bytes file;
        ok = encodeKind(kind, &file) && save(png + "/" + kind.name, file) && ok;
    }
    Bytes p, j;
    if (!encode({12, 10, false}, cli::PictureFormat::kPng, 90, &p) || !encode({12, 10, false}, cli::PictureFormat::kJpeg, 90, &j))
        return false;
    ok = save(png + "/truncated-headers", cut(p, 20)) && ok;
    ok = save(png + "/truncated-data", cut(p, p.size() - 20)) && ok;
    ok = save(png + "/claims-past-the-limit", pngClaiming(p, 40000, 30000)) && ok;
    ok = save(png + "/claims-more-rows", pngClaiming(p, 12, 200)) && ok;
    Bytes crc = p;
    crc[30] ^= 0xFF;
    ok = save(png + "/wrong-header-crc", crc) && ok;
    ok = save(jpeg + "/truncated-headers", cut(j, 100)) && ok;
    ok = save(jpeg + "/truncated-scan", cut(j, j.size() - 40)) && ok;
    ok = save(jpeg + "/claims-past-the-limit", jpegClaiming(j, 23170, 23170)) && ok;
    ok = save(jpeg + "/claims-more-rows", jpegClaiming(j, 12, 300)) && ok;
    ok = save(jpeg + "/exif-orientation-6", withSegmentAfterSoi(j, exifSegment(6, false))) && ok;
    for (int orientation = 1; orientation <= 8; ++orientation)
        ok = save(jpeg + "/exif-orientation-" + std::to_string(orientation) + "-big-endian",
                  withSegmentAfterSoi(j, exifSegment(orientation, true))) && ok;
    ok = writeExifCorpus(exif) && ok;
    Bytes scan = j;
    const std::size_t sos = findMarker(j, 0xDA);
    if (sos + 42 < scan.size()) scan[sos + 40] = 0xFF, scan[sos + 41] = 0xD3;  // a restart marker out of place
    ok = save(jpeg + "/damaged-scan", scan) && ok;
    Bytes density = j;
    if (density.size() > 18) density[13] = 1, density[14] = 1, density[15] = 0x2C;  // 300 dots per inch
    ok = save(jpeg + "/jfif-density", density) && ok;
    return ok;
}
