// JPEG through libjpeg's scanline interface, a row at a time both ways.
// libjpeg reports a fatal error by calling back, and the tool leaves that
// callback by longjmp(): the functions that call into libjpeg hold nothing
// that needs a destructor, and everything they fill lives in a JpegState
// made before the jump point.
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codec_parts.h"
#include "codecs.h"
#include "exif_orientation.h"
#include "exit_status.h"

namespace cli {
namespace {

struct ErrorSink {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer is ours too
    std::jmp_buf jump;
    std::vector<std::string>* warnings = nullptr;
    std::string lost;  // the first warning that cost pixels
    // Once the header is read, such a warning ends the decode at once: the
    // rest of the picture would be the decoder's grey, written to disk row
    // after row for nothing (a header of a few bytes may claim gigabytes).
    bool leaveAtLoss = false;
    bool leftAtLoss = false;  // the jump came from such a warning, not an error
};

[[noreturn]] void leave(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorSink*>(info->err)->jump, 1); }

[[noreturn]] void leaveAtLoss(j_common_ptr info) {
    reinterpret_cast<ErrorSink*>(info->err)->leftAtLoss = true;
    leave(info);
}

std::string messageOf(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    return text;
}

// The warnings after which rows are missing or wrong: the decoder fills
// what it could not read with grey and carries on.
bool losesPixels(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
#ifdef JWRN_ARITH_BAD_CODE
        case JWRN_ARITH_BAD_CODE:
#endif
            return true;
        default:
            return false;
    }
}

// Holds no object with a destructor while it may jump.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // tracing
    auto* sink = reinterpret_cast<ErrorSink*>(info->err);
    ++info->err->num_warnings;
    if (!losesPixels(info->err->msg_code)) {
        if (sink->warnings) sink->warnings->push_back(messageOf(info));
        return;
    }
    if (sink->lost.empty()) sink->lost = messageOf(info);
    if (sink->leaveAtLoss) leaveAtLoss(info);
}

// What a decode fills in, apart from libjpeg's own structure.
struct JpegState {
    jpeg_decompress_struct info;
    ErrorSink sink;
    std::vector<std::uint8_t> scan;    // one row as libjpeg gives it
    std::vector<std::uint8_t> packed;  // the same as blue, green, red
    bool started = false;
    bool stopped = false;  // the row target said no
};

// CMYK as an RGB screen shows it, the way common tools turn print files
// into pictures: each ink takes its share of the light.
void cmykToBgr(const std::uint8_t* from, bool inverted, std::int32_t width, std::uint8_t* to) {
    for (std::int32_t x = 0; x < width; ++x, from += 4, to += 3) {
        // Files with an Adobe marker store every ink inverted (255 is none).
        const unsigned c = inverted ? from[0] : 255u - from[0], m = inverted ? from[1] : 255u - from[1],
                       y = inverted ? from[2] : 255u - from[2], k = inverted ? from[3] : 255u - from[3];
        to[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
        to[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        to[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
}

int orientationOf(jpeg_decompress_struct* info) {
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1) {
            const int found = exifOrientation(m->data, m->data_length);
            if (found != 1) return found;
        }
    return 1;
}

// Pixels per metre from a JFIF density: unit 1 is dots per inch, 2 per
// centimetre, 0 only an aspect ratio.
std::int32_t perMetre(int unit, unsigned density) {
    if (unit == 1) return static_cast<std::int32_t>((density * 10000u + 127u) / 254u);
    if (unit == 2) return static_cast<std::int32_t>(density * 100u);
    return 0;
}

// Everything after the jump point. Returns false for a refusal that is not
// a libjpeg error (too large), with *error filled.
bool decodeSteps(JpegState* s, std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, DecodeError* error) {
    jpeg_decompress_struct* info = &s->info;
    jpeg_stdio_src(info, in);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // Before jpeg_start_decompress(), which allocates by the claimed size
    // (a progressive JPEG's coefficients for the whole picture).
    if (!pixelsAllowed(info->image_width, info->image_height, maxPixels, error)) return false;
    // A header that lost pixels already is refused before anything is made
    // for it; from here on the first such warning ends the decode.
    if (!s->sink.lost.empty()) leaveAtLoss(reinterpret_cast<j_common_ptr>(info));
    s->sink.leaveAtLoss = true;
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    // YCCK comes out as CMYK; everything else straight as blue, green, red.
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    PictureShape shape;
    shape.width = static_cast<std::int32_t>(info->image_width);
    shape.rows = static_cast<std::int32_t>(info->image_height);
    shape.topDown = true;
    if (info->saw_JFIF_marker && info->X_density && info->Y_density) {
        shape.xPelsPerMeter = perMetre(info->density_unit, info->X_density);
        shape.yPelsPerMeter = perMetre(info->density_unit, info->Y_density);
    }
    const int orientation = orientationOf(info);
    jpeg_start_decompress(info);
    s->started = true;
    s->scan.resize(std::size_t(info->output_width) * std::size_t(info->output_components));
    s->packed.resize(shape.rowBytes());
    if (!target.start(shape, orientation)) {
        s->stopped = true;
        return false;
    }
    const bool inverted = info->saw_Adobe_marker;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = s->scan.data();
        if (jpeg_read_scanlines(info, &row, 1) != 1) ERREXIT(info, JERR_INPUT_EMPTY);
        const std::uint8_t* bgr = s->scan.data();
        if (cmyk) {
            cmykToBgr(s->scan.data(), inverted, shape.width, s->packed.data());
            bgr = s->packed.data();
        }
        if (!target.put(bgr)) {
            s->stopped = true;
            return false;
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

struct JpegEncodeState {
    jpeg_compress_struct info;
    ErrorSink sink;
    std::vector<std::uint8_t> row;
    bool readFailed = false;
    // Into memory instead of a file: libjpeg's block, freed here.
    unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    ~JpegEncodeState() { std::free(memory); }
};

// Into `out`, or into s->memory when it is null. A restart marker after
// every row of blocks makes the rows of blocks independent of each other,
// so that a picture can be encoded in strips and the strips put together.
bool encodeSteps(JpegEncodeState* s, const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                 const EncodeSettings& settings, std::FILE* out, bool restartEachRow = false) {
    jpeg_compress_struct* info = &s->info;
    if (out) jpeg_stdio_dest(info, out);
    else jpeg_mem_dest(info, &s->memory, &s->memorySize);
    info->image_width = static_cast<JDIMENSION>(shape.width);
    info->image_height = static_cast<JDIMENSION>(shape.rows);
    // A fourth byte (alpha or unused) is skipped: JPEG has no alpha.
    info->input_components = shape.alpha ? 4 : 3;
    info->in_color_space = shape.alpha ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, settings.quality, TRUE);
    if (shape.xPelsPerMeter > 0 && shape.yPelsPerMeter > 0) {
        // Dots per inch, which is what 72 and 300 come back as.
        info->density_unit = 1;
        info->X_density = static_cast<UINT16>((std::uint64_t(shape.xPelsPerMeter) * 254 + 5000) / 10000);
        info->Y_density = static_cast<UINT16>((std::uint64_t(shape.yPelsPerMeter) * 254 + 5000) / 10000);
    }
    if (restartEachRow) info->restart_in_rows = 1;
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        if (!next(s->row.data())) {
            s->readFailed = true;
            return false;
        }
        JSAMPROW row = s->row.data();
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

bool decodeJpeg(std::FILE* in, std::uint64_t maxPixels, const RowTarget& target, std::vector<std::string>* warnings,
                DecodeError* error) {
    const std::unique_ptr<JpegState> state(new JpegState());
    JpegState* s = state.get();
    s->info.err = jpeg_std_error(&s->sink.manager);
    s->sink.manager.error_exit = leave;
    s->sink.manager.emit_message = onMessage;
    s->sink.warnings = warnings;
    volatile bool done = false;
    if (setjmp(s->sink.jump) == 0) {
        jpeg_create_decompress(&s->info);
        done = decodeSteps(s, in, maxPixels, target, error);
    } else if (s->info.err->msg_code == JERR_OUT_OF_MEMORY && s->info.progressive_mode) {
        // libjpeg keeps every coefficient of a progressive JPEG until its
        // last scan: a real one needs the whole picture in memory.
        error->status = kExitFailed;
        error->reason = "is a progressive JPEG, which is decoded whole in memory: its " +
                        std::to_string(s->info.image_width) + "x" + std::to_string(s->info.image_height) +
                        " pixels need more memory than the system gives (a baseline copy of it is decoded a row at "
                        "a time)";
    } else {
        error->status = kExitFailed;
        error->reason = "is not a readable JPEG: " +
                        (s->sink.leftAtLoss ? s->sink.lost : messageOf(reinterpret_cast<j_common_ptr>(&s->info)));
    }
    jpeg_destroy_decompress(&s->info);
    if (s->stopped) return failedAlready(error);
    if (!done) return false;
    return target.finish() || failedAlready(error);
}

namespace {

// Encodes into `out`, or into s->memory when it is null, with the error
// callbacks that leave by longjmp().
bool encodeWith(JpegEncodeState* s, const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                const EncodeSettings& settings, std::FILE* out, bool restartEachRow, std::string* reason) {
    s->info.err = jpeg_std_error(&s->sink.manager);
    s->sink.manager.error_exit = leave;
    s->sink.manager.emit_message = onMessage;
    s->row.resize(shape.rowBytes());
    volatile bool done = false;
    if (setjmp(s->sink.jump) == 0) {
        jpeg_create_compress(&s->info);
        done = encodeSteps(s, shape, next, settings, out, restartEachRow);
    } else {
        *reason = messageOf(reinterpret_cast<j_common_ptr>(&s->info));
    }
    jpeg_destroy_compress(&s->info);
    if (s->readFailed) return readFailed(reason);
    return done;
}

}  // namespace

bool encodeJpeg(const PictureShape& shape, const std::function<bool(std::uint8_t*)>& next,
                const EncodeSettings& settings, std::FILE* out, std::string* reason) {
    const std::unique_ptr<JpegEncodeState> state(new JpegEncodeState());
    return encodeWith(state.get(), shape, next, settings, out, false, reason);
}

bool encodeJpegStrip(const PictureShape& shape, const std::uint8_t* pixels, const EncodeSettings& settings,
                     std::vector<std::uint8_t>* out, std::string* reason) {
    const std::unique_ptr<JpegEncodeState> state(new JpegEncodeState());
    const std::uint8_t* at = pixels;
    const auto next = [&](std::uint8_t* row) {
        std::memcpy(row, at, shape.rowBytes());
        at += shape.rowBytes();
        return true;
    };
    if (!encodeWith(state.get(), shape, next, settings, nullptr, true, reason)) return false;
    out->assign(state->memory, state->memory + state->memorySize);
    return true;
}

int jpegBlockRows() {
    // What jpeg_set_defaults() gives a colour picture: the brightness at
    // full size, the colour at half size both ways, so a row of blocks is
    // twice the 8 rows of a block.
    return 2 * DCTSIZE;
}

}  // namespace cli
