#include "codec_target.h"

#include <cstdlib>

namespace fuzz {

int decodeChecked(const std::uint8_t* data, std::size_t size,
                   const std::function<bool(std::FILE*, const cli::RowTarget&, cli::DecodeError*)>& decode) {
    // fmemopen() refuses an empty buffer; a file of no bytes is tried with
    // one zero byte instead.
    static std::uint8_t zero = 0;
    std::FILE* in = size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : fmemopen(&zero, 1, "rb");
    if (!in) std::abort();
    cli::PictureShape shape;
    bool started = false, finished = false;
    int orientationGiven = 0;
    std::int64_t rows = 0;
    volatile unsigned sink = 0;  // keeps the reads from being dropped
    cli::RowTarget target;
    target.start = [&](const cli::PictureShape& s, int orientation) {
        if (started || s.width <= 0 || s.rows <= 0 || orientation < 1 || orientation > 8) std::abort();
        if (std::uint64_t(s.width) * std::uint64_t(s.rows) > kMaxPixels) std::abort();  // past the limit
        shape = s;
        started = true;
        orientationGiven = orientation;
        return true;
    };
    target.put = [&](const std::uint8_t* row) {
        if (!started || finished || ++rows > shape.rows) std::abort();
        // Reading every byte lets the sanitizer check that the row holds
        // all the bytes the shape says.
        for (std::size_t i = 0; i < shape.rowBytes(); ++i) sink = sink + row[i];
        return true;
    };
    target.finish = [&] {
        if (!started || finished || rows != shape.rows) std::abort();
        finished = true;
        return true;
    };
    cli::DecodeError error;
    const bool decoded = decode(in, target, &error);
    std::fclose(in);
    if (decoded != finished) std::abort();
    if (!decoded && (error.status < 1 || error.status > 6 || error.reason.empty())) std::abort();
    return orientationGiven;
}

}  // namespace fuzz
