// Inputs that could make the tool wait for ever or grow without end: a
// FIFO where a piece should be, standard input that is no picture or never
// ends, and small files whose headers claim pictures of gigabytes. Every
// run has an alarm, so that a tool that waits fails the test instead of
// hanging the suite, and memory is held by an address-space limit in the
// tool's process, never measured by time.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include "support/codec_fixture.h"
#endif
#include "support/codec_headers.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_run.h"
#include "support/spawn_tool.h"
#endif

namespace {

using namespace fixture;

#ifndef _WIN32

constexpr unsigned kAlarmSeconds = 30;

// Runs the tool in `cwd` with its standard streams in files, standard input
// from descriptor `input` (-1: /dev/null), `arrange` run in its process
// just before it starts (limits, environment), and an alarm that ends it:
// status -1 when it did not exit by itself.
ToolRun runBounded(const std::vector<std::string>& args, const std::string& cwd, int input = -1,
                   const std::function<void()>& arrange = {}) {
    ScratchDir capture;
    const std::string out = capture / "out", err = capture / "err";
    const pid_t pid = spawnTool(args, cwd, [&] {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int i = input >= 0 ? input : open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || i < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(i, 0) < 0) _exit(127);
        if (arrange) arrange();
        alarm(kAlarmSeconds);  // kept across exec
    });
    const int wstatus = waitTool(pid);
    ToolRun run{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, {}, {}};
    const Bytes o = readFile(out), e = readFile(err);
    run.out.assign(o.begin(), o.end());
    run.err.assign(e.begin(), e.end());
    return run;
}

// The tool's process may map `bytes` of address space at most: a picture
// decoded whole, or a buffer grown from a header's claim, fails to allocate
// instead of being measured.
void limitAddressSpace(rlim_t bytes) {
    const struct rlimit limit = {bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
}

bool underASanitizerOrValgrind() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return underValgrind();
#endif
}

// A small BMP the tool decodes itself (a palette of 256 colours).
Bytes paletteBmpPicture() { return makeBmp({20, 10, 8, false, 40, 256}); }

// Whether the tool runs under an emulator (a cross build), which keeps
// address space of its own.
bool toolEmulated() { return BMPGRID_TOOL_EMULATED; }

#endif  // _WIN32

// A FIFO at a piece's name is refused at once with a line naming it, as
// the joiner alone refuses it, whichever piece it is and whatever its
// ending: the survey of the pieces' headers, the check of which pieces
// need converting and the conversion all open without waiting for a
// writer that never comes.
struct FifoCase {
    const char* name;
    const char* fifo;  // under p/, the rest of a 2 x 2 grid being BMP pieces
    std::vector<std::string> args;
    bool folder = false;  // a folder instead of the FIFO
};
void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class FifoPiece : public testing::TestWithParam<FifoCase> {};

TEST_P(FifoPiece, RefusedAtOnceAndNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
    const FifoCase& tc = GetParam();
    ScratchDir dir, temporary;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "p", "-q"}, dir.path).status, 0);
    const std::string fifo = dir / (std::string("p/") + tc.fifo);
    // One file a cell: a FIFO named .png takes the BMP piece's place.
    if (std::string(tc.fifo).find(".png") != std::string::npos) std::remove((dir / "p/piece_0_1.bmp").c_str());
    std::remove(fifo.c_str());
    if (tc.folder)
        makeDir(fifo);
    else
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun run =
        runBounded(tc.args, dir.path, -1, [&] { setenv("TMPDIR", temporary.path.c_str(), 1); });
    EXPECT_EQ(run.status, 1) << "the join waited on the FIFO";
    EXPECT_EQ(run.err, "bmpgrid: cannot read 'p/" + std::string(tc.fifo) + "': " +
                           (tc.folder ? "Is a directory" : "not a regular file") + "\n");
    EXPECT_FALSE(fileExists(dir / "out.bmp"));
    EXPECT_FALSE(fileExists(dir / "out"));
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, FifoPiece,
    testing::Values(FifoCase{"firstPiece", "piece_0_0.bmp", {"join", "p", "2", "2", "out.bmp"}},
                    FifoCase{"lastPiece", "piece_1_1.bmp", {"join", "p", "2", "2", "out.bmp"}},
                    FifoCase{"gridFromTheNames", "piece_1_0.bmp", {"join", "p", "out.bmp", "-q"}},
                    FifoCase{"toPng", "piece_1_1.bmp", {"join", "p", "out.png"}},
                    // Refused before, by the conversion: kept so.
                    FifoCase{"namedPng", "piece_0_1.png", {"join", "p", "2", "2", "out.bmp"}},
                    FifoCase{"folder", "piece_1_0.bmp", {"join", "p", "2", "2", "out.bmp"}, true},
                    // A slice's SOURCE as well.
                    FifoCase{"sliceSource", "piece_1_1.bmp", {"slice", "p/piece_1_1.bmp", "1", "1", "out"}}),
    [](const testing::TestParamInfo<FifoCase>& p) { return p.param.name; });

// Run-length rows by hand: runs, an end of line, a jump two lines up and
// one to the right, the end of the picture; every pixel the runs skip,
// whole lines among them, has the colour of palette entry 0.
TEST(DecodedBmp, RunLengthJumpsAndEndsLeaveTheBackground) {
    const Bytes c0 = {10, 20, 30}, c1 = {40, 50, 60}, c2 = {70, 80, 90};
    Bytes bmp = emptyRleBmp(3, 5);
    put32(bmp, 10, 14 + 40 + 3 * 4);
    put32(bmp, 46, 3);
    bmp.resize(14 + 40);
    for (const Bytes& c : {c0, c1, c2}) bmp.insert(bmp.end(), {c[0], c[1], c[2], 0});
    bmp.insert(bmp.end(), {2, 1, 0, 0, 0, 2, 1, 2, 1, 2, 0, 1});
    put32(bmp, 2, std::uint32_t(bmp.size()));
    ScratchDir dir;
    writeFile(dir / "rle.bmp", bmp);
    const ToolRun run = runTool({"slice", "rle.bmp", "1", "1", "p", "-q"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const Decoded piece = decode(readFile(dir / "p/piece_0_0.bmp"));
    ASSERT_EQ(piece.width, 3);
    ASSERT_EQ(piece.rows, 5);
    ASSERT_FALSE(piece.topDown);
    // Stored rows, bottom line first.
    const std::vector<std::vector<Bytes>> expected = {
        {c1, c1, c0}, {c0, c0, c0}, {c0, c0, c0}, {c0, c2, c0}, {c0, c0, c0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(piece.at(x, y, ch), expected[std::size_t(y)][std::size_t(x)][std::size_t(ch)])
                    << x << "," << y;
}

// A run-length BMP of 64 bytes claiming 5000 x 5000 pixels (75 MB as
// 24-bit rows) is decoded a row at a time into its private copy, in a
// process that may map 64 MiB in all: a picture held whole would not fit.
TEST(DecodedBmp, AHugeRunLengthClaimIsDecodedARowAtATime) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in the tool's process";
#else
    if (underASanitizerOrValgrind() || toolEmulated())
        GTEST_SKIP() << "sanitizers, valgrind and emulators map address space of their own";
    ScratchDir dir, temporary;
    writeFile(dir / "rle.bmp", emptyRleBmp(5000, 5000));
    const ToolRun run = runBounded({"slice", "rle.bmp", "1", "1", "p", "-q"}, dir.path, -1, [&] {
        setenv("TMPDIR", temporary.path.c_str(), 1);
        limitAddressSpace(64u << 20);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Bytes piece = readFile(dir / "p/piece_0_0.bmp");
    ASSERT_EQ(piece.size(), 54u + 15000u * 5000u);
    EXPECT_EQ(le32s(piece, 18), 5000);
    EXPECT_EQ(le32s(piece, 22), 5000);
    EXPECT_EQ(piece[54], 0);  // palette entry 0 is black
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
#endif
}

// A BMP the tool decodes is read no further than the file its headers
// describe: 64 MiB after a small palette picture are never read, in a
// process that may map 48 MiB.
TEST(DecodedBmp, AFileIsReadNoFurtherThanItsHeadersDescribe) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in the tool's process";
#else
    if (underASanitizerOrValgrind() || toolEmulated())
        GTEST_SKIP() << "sanitizers, valgrind and emulators map address space of their own";
    ScratchDir dir, temporary;
    const Bytes picture = paletteBmpPicture();
    Bytes padded = picture;
    padded.resize(picture.size() + (64u << 20), 0);
    writeFile(dir / "src.bmp", picture);
    writeFile(dir / "padded.bmp", padded);
    ASSERT_EQ(runTool({"slice", "src.bmp", "2", "2", "fromFile", "-q"}, dir.path).status, 0);
    const ToolRun run = runBounded({"slice", "padded.bmp", "2", "2", "p", "-q"}, dir.path, -1, [&] {
        setenv("TMPDIR", temporary.path.c_str(), 1);
        limitAddressSpace(48u << 20);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* piece : {"piece_0_0.bmp", "piece_1_1.bmp"})
        EXPECT_EQ(readFile(dir / (std::string("p/") + piece)), readFile(dir / (std::string("fromFile/") + piece)))
            << piece;
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
#endif
}

#ifndef _WIN32

// Standard input that a writer feeds: `prefix`, then zeros for as long as
// anyone reads them when `endless`. The writer notes how many bytes it got
// rid of before the reader went.
struct Feed {
    ScratchDir dir;
    pid_t writer = -1;
    int readEnd = -1;

    Feed(const Bytes& prefix, bool endless) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        std::fflush(nullptr);
        writer = fork();
        if (writer == 0) {
            alarm(kAlarmSeconds);
            signal(SIGPIPE, SIG_IGN);
            close(ends[0]);
            std::uint64_t fed = 0;
            const auto feed = [&](const std::uint8_t* data, std::size_t size) {
                while (size > 0) {
                    const ssize_t put = write(ends[1], data, size);
                    if (put <= 0) return false;
                    fed += std::uint64_t(put), data += put, size -= std::size_t(put);
                }
                return true;
            };
            static const std::uint8_t zeros[65536] = {};
            if (feed(prefix.data(), prefix.size()))
                while (endless && feed(zeros, sizeof zeros)) {
                }
            const std::string count = std::to_string(fed);
            const int note = open((dir / "fed").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (note < 0 || write(note, count.data(), count.size()) != ssize_t(count.size())) _exit(1);
            _exit(0);
        }
        close(ends[1]);
        readEnd = ends[0];
    }
    // Once the reader is done: the bytes the writer got rid of.
    std::uint64_t fed() {
        close(readEnd);
        int status = 0;
        waitpid(writer, &status, 0);
        const Bytes note = readFile(dir / "fed");
        return std::strtoull(std::string(note.begin(), note.end()).c_str(), nullptr, 10);
    }
};

struct StdinCase {
    const char* name;
    Bytes picture;    // what standard input starts with
    std::vector<std::string> extra;  // after "slice - 1 1 p"
    int status;
    std::string err;  // for a refusal; a slice gives the piece of the file itself
};
void PrintTo(const StdinCase& c, std::ostream* os) { *os << c.name; }

std::vector<StdinCase> stdinCases() {
    std::vector<StdinCase> cases = {
        {"zeros", {}, {}, 3, "bmpgrid: 'standard input' is not a picture bmpgrid reads (BMP, PNG or JPEG)\n"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, {}, 3,
         "bmpgrid: 'standard input' is not a picture bmpgrid reads (BMP, PNG or JPEG)\n"},
        {"plainBmp", makeBmp({20, 10, 24}), {}, 0, ""},
        {"paletteBmp", paletteBmpPicture(), {}, 0, ""},
        {"runLengthBmp", emptyRleBmp(30, 20), {}, 0, ""},
        // 30 bytes in all: a 12-byte header and one pixel.
        {"smallestCoreHeaderBmp", {'B', 'M', 30, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0,
                                   0x11, 0x22, 0x33, 0},
         {"--max-pixels", "1"}, 0, ""},
        // The claim is refused from the headers, before a byte is copied.
        {"bmpOverTheLimit", emptyRleBmp(20000, 20000), {"--max-pixels", "1000000"}, 1,
         "bmpgrid: 'standard input' is 20000 x 20000 = 400000000 pixels, more than --max-pixels 1000000 (0 lifts "
         "the limit)\n"},
    };
#if BMPGRID_IMAGE_CODECS
    Bytes rgb;
    for (int i = 0; i < 20 * 10; ++i) rgb.insert(rgb.end(), {std::uint8_t(i), std::uint8_t(3 * i), std::uint8_t(7 * i)});
    cases.push_back({"png", writePng(20, 10, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, false), {}, 0, ""});
    cases.push_back({"interlacedPng", writePng(20, 10, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, true), {}, 0, ""});
    cases.push_back({"jpeg", compressJpeg(rgb, 20, 10, TJPF_RGB, TJSAMP_420), {}, 0, ""});
#endif
    return cases;
}

class StandardInput : public testing::TestWithParam<StdinCase> {};

// "slice -" looks at standard input before it keeps a byte of it: what is
// no picture, or claims too much, is refused at once, and a picture is
// read no further than it reaches, though zeros follow it for ever. Files
// may grow to 16 MiB, so that a copy that never stops fails instead of
// filling the disk.
TEST_P(StandardInput, ReadNoFurtherThanThePicture) {
    const StdinCase& tc = GetParam();
    ScratchDir dir, temporary;
    std::vector<std::string> args = {"slice", "-", "1", "1", "p", "-q"};
    args.insert(args.end(), tc.extra.begin(), tc.extra.end());
    Feed feed(tc.picture, true);
    const ToolRun run = runBounded(args, dir.path, feed.readEnd, [&] {
        setenv("TMPDIR", temporary.path.c_str(), 1);
        limitFileSize(16u << 20);
    });
    const std::uint64_t fed = feed.fed();
    EXPECT_EQ(run.status, tc.status) << run.err;
    EXPECT_EQ(run.err, tc.err);
    EXPECT_LT(fed, tc.picture.size() + (1u << 20)) << "standard input was read on past the picture";
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    if (tc.status != 0) {
        EXPECT_FALSE(fileExists(dir / "p"));
        return;
    }
    writeFile(dir / "src", tc.picture);
    ASSERT_EQ(runTool({"slice", "src", "1", "1", "fromFile", "-q"}, dir.path).status, 0);
    EXPECT_EQ(readFile(dir / "p/piece_0_0.bmp"), readFile(dir / "fromFile/piece_0_0.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Table, StandardInput, testing::ValuesIn(stdinCases()),
                         [](const testing::TestParamInfo<StdinCase>& p) { return p.param.name; });

#endif  // _WIN32

#if BMPGRID_IMAGE_CODECS

Bytes big32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

void appendChunk(Bytes* png, const char* type, const Bytes& data) {
    const Bytes length = big32(std::uint32_t(data.size()));
    png->insert(png->end(), length.begin(), length.end());
    const std::size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    const Bytes crc = big32(std::uint32_t(crc32(0, png->data() + start, uInt(png->size() - start))));
    png->insert(png->end(), crc.begin(), crc.end());
}

// A PNG made by hand: its header, then `idat` as its one IDAT chunk.
Bytes pngWith(std::uint32_t width, std::uint32_t height, std::uint8_t colourType, std::uint8_t depth, bool interlaced,
              const Bytes& idat) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = big32(width);
    const Bytes h = big32(height);
    ihdr.insert(ihdr.end(), h.begin(), h.end());
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    appendChunk(&png, "IHDR", ihdr);
    appendChunk(&png, "IDAT", idat);
    appendChunk(&png, "IEND", {});
    return png;
}

// `count` zero bytes deflated (zlib's format): every filtered row of a
// black grey picture at once, whatever its passes.
Bytes deflatedZeros(std::uint64_t count) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    static const Bytes zeros(1u << 20, 0);
    Bytes out(1u << 16);
    Bytes deflated;
    int code = Z_OK;
    do {
        const std::uint64_t now = std::min<std::uint64_t>(count, zeros.size());
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(now);
        count -= now;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            code = deflate(&z, count == 0 ? Z_FINISH : Z_NO_FLUSH);
            deflated.insert(deflated.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (count > 0 || code != Z_STREAM_END);
    deflateEnd(&z);
    return deflated;
}

#ifndef _WIN32

// A process that may map `limit` bytes slices `name`; returns what it said.
ToolRun sliceLimited(const ScratchDir& dir, const std::string& source, rlim_t limit, int input = -1) {
    ScratchDir temporary;
    const ToolRun run = runBounded({"slice", source, "2", "2", "p", "-q"}, dir.path, input, [&] {
        setenv("TMPDIR", temporary.path.c_str(), 1);
        limitAddressSpace(limit);
    });
    EXPECT_EQ(listDir(temporary.path), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(dir / "p"));
    return run;
}

#endif

// Headers of a few bytes claiming gigabytes of pixels, in a process that
// may map 256 MiB: refused from the compressed data's size, or at the
// first row that data does not hold, never by a buffer made to the claim.
TEST(PngClaims, AHugeInterlacedClaimTakesNoWholePicture) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in the tool's process";
#else
    if (underASanitizerOrValgrind() || toolEmulated())
        GTEST_SKIP() << "sanitizers, valgrind and emulators map address space of their own";
    ScratchDir dir;
    // 23170 x 23170 RGBA, 16 bits a channel: 4.3 GB of rows.
    const Bytes bomb = pngClaiming(writePng(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, Bytes(8, 0x55), true), 23170,
                                   23170);
    writeFile(dir / "bomb.png", bomb);
    ToolRun run = sliceLimited(dir, "bomb.png", 256u << 20);
    EXPECT_EQ(run.status, 1);
    const std::string refusal = "bmpgrid: 'bomb.png' is not a readable PNG: its ";
    EXPECT_EQ(run.err.substr(0, refusal.size()), refusal) << run.err;
    EXPECT_NE(run.err.find(" bytes of compressed pixels cannot hold the "), std::string::npos) << run.err;

    // From a pipe, which cannot be looked through first: at its first row.
    Feed feed(bomb, false);
    run = sliceLimited(dir, "-", 256u << 20, feed.readEnd);
    feed.fed();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("bmpgrid: 'standard input' is not a readable PNG: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("memory"), std::string::npos) << run.err;

    // 5 MB of compressed data could hold the rows, but is no deflate
    // stream: refused at the first row.
    Bytes junk(5u << 20);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(i * 7919 >> 3);
    junk[0] = 0x78, junk[1] = 0x01;
    writeFile(dir / "junk.png", pngWith(23170, 23170, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, true, junk));
    run = sliceLimited(dir, "junk.png", 256u << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("bmpgrid: 'junk.png' is not a readable PNG: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("memory"), std::string::npos) << run.err;
#endif
}

// Real pictures that need the whole picture in memory say so when it runs
// out: an interlaced PNG (its last pass touches every row; 10000 x 10000
// grey, held as 24-bit rows) and a progressive JPEG (libjpeg keeps every
// coefficient), in a process that may map 128 MiB.
TEST(WholePictures, RunningOutOfMemoryIsExplained) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in the tool's process";
#else
    if (underASanitizerOrValgrind() || toolEmulated())
        GTEST_SKIP() << "sanitizers, valgrind and emulators map address space of their own";
    ScratchDir dir;
    std::uint64_t filtered = 0;  // Adam7's passes of a 10000 x 10000 grey picture, filter bytes included
    const std::uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const std::uint32_t y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int p = 0; p < 7; ++p)
        filtered += std::uint64_t((10000 - y0[p] + dy[p] - 1) / dy[p]) * (1 + (10000 - x0[p] + dx[p] - 1) / dx[p]);
    writeFile(dir / "real.png", pngWith(10000, 10000, SPNG_COLOR_TYPE_GRAYSCALE, 8, true, deflatedZeros(filtered)));
    ToolRun run = sliceLimited(dir, "real.png", 128u << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "bmpgrid: 'real.png' is an interlaced PNG, which is decoded whole in memory before its first row is "
              "written: its 10000x10000 pixels need 300000000 bytes, more memory than the system gives (a copy "
              "saved without interlacing is decoded a row at a time)\n");

    Bytes rgb;
    for (int i = 0; i < 64 * 48; ++i) rgb.insert(rgb.end(), {std::uint8_t(i), std::uint8_t(3 * i), std::uint8_t(7 * i)});
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, rgb.data(), 64, 0, 48, TJPF_RGB, &out, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 0);
    Bytes jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    const std::size_t frame = findMarker(jpeg, 0xC2);
    ASSERT_LT(frame + 9, jpeg.size()) << "no progressive frame header";
    jpeg[frame + 5] = 0x5A, jpeg[frame + 6] = 0x82;  // 23170 rows
    jpeg[frame + 7] = 0x5A, jpeg[frame + 8] = 0x82;  // of 23170 pixels
    writeFile(dir / "big.jpg", jpeg);
    run = sliceLimited(dir, "big.jpg", 128u << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "bmpgrid: 'big.jpg' is a progressive JPEG, which is decoded whole in memory: its 23170x23170 pixels "
              "need more memory than the system gives (a baseline copy of it is decoded a row at a time)\n");
#endif
}

// An interlaced PNG comes back exactly as written: one of many blocks of
// kept rows in a pass, and small ones whose passes are empty (no column or
// no row of them).
TEST(PngClaims, AnInterlacedPictureComesBackExactly) {
    // 301 x 4003: pass 7 is 2001 rows of 903 bytes, two blocks.
    for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{301, 4003}, {1, 9}, {9, 1}, {3, 2}, {1, 1}}) {
        const std::uint32_t width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Bytes rgb;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                rgb.insert(rgb.end(), {std::uint8_t(x * 7 + y), std::uint8_t(y * 3), std::uint8_t(x ^ y)});
        ScratchDir dir;
        writeFile(dir / "src.png", writePng(width, height, SPNG_COLOR_TYPE_TRUECOLOR, 8, rgb, true));
        const ToolRun run = runTool({"slice", "src.png", "1", "1", "p", "-q"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        const Decoded piece = decode(readFile(dir / "p/piece_0_0.bmp"));
        ASSERT_EQ(piece.width, int(width));
        ASSERT_EQ(piece.rows, int(height));
        ASSERT_TRUE(piece.topDown);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(piece.at(int(x), int(y), ch), rgb[(std::size_t(y) * width + x) * 3 + std::size_t(2 - ch)])
                        << x << "," << y;
    }
}

#endif  // BMPGRID_IMAGE_CODECS

}  // namespace
