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
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#if BMPGRID_IMAGE_CODECS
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
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::string(preload).find("valgrind") != std::string::npos;
#endif
}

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
    std::remove((dir / "p/piece_0_1.bmp").c_str());
    if (std::string(tc.fifo).find("piece_0_1") == std::string::npos)
        writeFile(dir / "p/piece_0_1.bmp", makeBmp({4, 3, 24}));
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun run =
        runBounded(tc.args, dir.path, -1, [&] { setenv("TMPDIR", temporary.path.c_str(), 1); });
    EXPECT_EQ(run.status, 1) << "the join waited on the FIFO";
    EXPECT_EQ(run.err, "bmpgrid: cannot read 'p/" + std::string(tc.fifo) + "': not a regular file\n");
    EXPECT_FALSE(fileExists(dir / "out.bmp"));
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
                    FifoCase{"namedPng", "piece_0_1.png", {"join", "p", "2", "2", "out.bmp"}}),
    [](const testing::TestParamInfo<FifoCase>& p) { return p.param.name; });

// Run-length rows by hand: runs, an end of line, a jump two lines up and
// one to the right, the end of the picture; every pixel the runs skip,
// whole lines among them, has the colour of palette entry 0.
TEST(RunLengthRows, JumpsAndEndsLeaveTheBackground) {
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
TEST(RunLengthRows, AHugeClaimIsDecodedARowAtATime) {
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

}  // namespace
