// Fuzzes the tool's path for a source on standard input (SOURCE "-"): the
// copy of the stream into a private file, the sniffing of its kind, the
// decoding of every BMP flavour, PNG and JPEG and the private plain BMP it
// is converted into (a JPEG turned upright by its EXIF orientation), and
// the removal of those files. The bytes reach the tool through a pipe on
// file descriptor 0, as from `cat x | bmpgrid slice - ...`.
// Input: the bytes on standard input; a PNG's chunk CRCs are mended first
// (see png_crc.h) where the build reads PNG.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "codecs.h"
#include "exit_status.h"
#include "file_bytes.h"
#include "fuzz_limit.h"
#include "image_load.h"
#include "slice_source.h"

#if BMPGRID_IMAGE_CODECS
#include "png_crc.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the read end of a new pipe on descriptor 0 and the bytes into it.
// A Linux pipe holds 64 KiB: inputs that fit (every one the fuzzer makes at
// -max_len=4096) are written at once, larger ones by a thread of their own
// as the tool reads them. A thread for every input took 40 % off the rate.
std::thread feedStandardInput(const Bytes& bytes) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[0], 0) != 0 || close(ends[0]) != 0) std::abort();
    std::clearerr(stdin);  // the end of the last input
    const int in = ends[1];
    const auto write = [&bytes, in] {
        // A tool that stops reading early closes the pipe: the write then
        // fails (SIGPIPE is ignored) and the rest is dropped.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = ::write(in, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += std::size_t(wrote);
        }
        close(in);
    };
#ifdef F_GETPIPE_SZ
    const int holds = fcntl(in, F_GETPIPE_SZ);
#else
    const int holds = 512;  // the least any POSIX pipe holds
#endif
    if (holds >= 0 && bytes.size() <= std::size_t(holds)) {
        write();
        return std::thread();
    }
    return std::thread(write);
}

// Descriptor 0 back on the null device, which closes the pipe's read end.
void endStandardInput() {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) != 0 || close(null) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ignoring = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    if (!ignoring) std::abort();
    Bytes bytes(data, data + size);
#if BMPGRID_IMAGE_CODECS
    if (cli::isPng(bytes)) fuzz::mendChunkCrcs(&bytes);
#endif

    cli::SourceOptions options;
    options.maxPixels = fuzz::kMaxPixels;
    options.quiet = false;  // the line about a JPEG's orientation is written too
    cli::PreparedSource prepared;
    std::thread writer = feedStandardInput(bytes);
    const int status = cli::prepareSource("-", options, &prepared);
    // The tool may stop reading where a picture's headers say it ends; what
    // it left, in the pipe and in the stream's buffer, must not reach the
    // next input, as it never could in a process of its own.
    while (std::fgetc(stdin) != EOF) {
    }
    endStandardInput();
    if (writer.joinable()) writer.join();
    if (status < cli::kExitOk || status > cli::kExitNoCodecs) std::abort();  // a status the tool does not document
    if (status != cli::kExitOk) return 0;

    if (prepared.converted.path.empty()) {
        // A BMP the slicer takes as it stands: it gets the copy of the
        // stream, which must be the stream's bytes exactly, as far as its
        // headers describe the file (what follows is never kept).
        cli::FileBytes copy;
        if (prepared.path != prepared.input.path || !cli::readWholeFile(prepared.path, &copy) || copy.empty() ||
            copy.size() > bytes.size() || !std::equal(copy.begin(), copy.end(), bytes.begin()))
            std::abort();
        return 0;
    }
    // Anything else: a plain BMP that the libraries load, of no more pixels
    // than the limit allows.
    bmpgrid::PixelImage image;
    if (prepared.path != prepared.converted.path || !cli::loadBmpFile(prepared.path, &image)) std::abort();
    if (image.width <= 0 || image.rows <= 0 || std::uint64_t(image.width) * std::uint64_t(image.rows) > fuzz::kMaxPixels)
        std::abort();
    return 0;
}
