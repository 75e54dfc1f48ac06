// Failures of the medium and of the inputs themselves: a join that cannot
// write its output keeps the old one, pieces without rows are refused, and
// special files are refused instead of waited on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#ifndef _WIN32
#include "support/child_run.h"
#endif
#include "support/test_env.h"
#include "support/test_platform.h"
#include "tessivo.h"

namespace {

using namespace fixture;

int joinCall(const std::string& prefix, int columns, int rows, const std::string& output, int tilt) {
    return BMPJoin(wide(prefix).c_str(), columns, rows, wide(output).c_str(), tilt);
}

std::string piecePath(const std::string& dir, int r, int c) {
    return dir + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp";
}

#ifndef _WIN32


#endif

// An existing output, reached by its own name or through a symbolic link
// from another folder.
struct Existing {
    const char* name;
    bool throughLink;
};

void PrintTo(const Existing& c, std::ostream* os) { *os << c.name; }

class JoinReplace : public testing::TestWithParam<Existing> {
protected:
    // A 64 x 64 piece makes an output of 12342 bytes; the old output is a
    // small picture of its own.
    void SetUp() override {
#ifdef _WIN32
        if (GetParam().throughLink) GTEST_SKIP() << "making a symbolic link needs a privilege on Windows";
#endif
        makeDir(dir / "pieces");
        makeDir(dir / "out");
        makeDir(dir / "elsewhere");
        writeFile(piecePath(dir / "pieces", 0, 0), makeBmp({64, 64, 24}));
        writeFile(target(), old);
#ifndef _WIN32
        if (GetParam().throughLink) {
            ASSERT_EQ(symlink(target().c_str(), output().c_str()), 0);
        }
#endif
    }
    std::string output() const { return dir / "out/joined.bmp"; }
    std::string target() const { return GetParam().throughLink ? dir / "elsewhere/real.bmp" : output(); }
    int join() const { return joinCall(dir / "pieces/", 1, 1, output(), 0); }

    ScratchDir dir;
    const Bytes old = makeBmp({5, 4, 24, false, 40, 0, 7});
};

TEST_P(JoinReplace, ShortWriteKeepsTheOldOutputWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a child process (fork)";
#else
    const ChildRun run = inChild([&] { return join(); }, [] { limitFileSize(4096); });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "Error: cannot write '" + output() + "'\n");
    EXPECT_EQ(readFile(target()), old);
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"joined.bmp"});
    EXPECT_EQ(listDir(dir / "elsewhere"),
              GetParam().throughLink ? std::vector<std::string>{"real.bmp"} : std::vector<std::string>{});
    EXPECT_EQ(isSymlink(output()), GetParam().throughLink);
#endif
}

TEST_P(JoinReplace, SuccessReplacesTheContentAndKeepsThePermissions) {
#ifndef _WIN32
    ASSERT_EQ(chmod(target().c_str(), 0604), 0);
#endif
    int result = 0;
    const Printed p = capture([&] { result = join(); });
    ASSERT_EQ(result, 999) << p.err;
    const Bytes out = readFile(output());
    EXPECT_EQ(out.size(), 12342u);
    EXPECT_EQ(decode(out).at(63, 63, 2), pixelByte(63, 63, 2));
#ifndef _WIN32
    EXPECT_EQ(permissions(target()), mode_t(0604));
    EXPECT_EQ(isSymlink(output()), GetParam().throughLink);
#endif
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"joined.bmp"});
}

TEST_P(JoinReplace, SuccessKeepsTheOwnerAndGroup) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners and groups";
#else
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    ASSERT_EQ(chown(target().c_str(), 12345, 23456), 0);
    int result = 0;
    const Printed p = capture([&] { result = join(); });
    ASSERT_EQ(result, 999) << p.err;
    struct stat st;
    ASSERT_EQ(stat(output().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(12345));
    EXPECT_EQ(st.st_gid, gid_t(23456));
    EXPECT_EQ(readFile(output()).size(), 12342u);
#endif
}

TEST_P(JoinReplace, OutputInAFolderThatTakesNoNewFileIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "a read-only folder still takes new files on Windows";
#else
    const std::string folder = GetParam().throughLink ? dir / "elsewhere" : dir / "out";
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string probe = folder + "/probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
        chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "this user may create files in a read-only folder";
    }
    int result = 0;
    const Printed p = capture([&] { result = join(); });
    chmod(folder.c_str(), 0755);
    ASSERT_EQ(result, 999) << p.err;
    EXPECT_EQ(readFile(output()).size(), 12342u);
    EXPECT_EQ(isSymlink(output()), GetParam().throughLink);
#endif
}

TEST_P(JoinReplace, OutputWeMayNotWriteStaysRefused) {
#ifdef _WIN32
    // Read-only is the file's attribute there, which std::filesystem sets.
    namespace fs = std::filesystem;
    fs::permissions(fs::u8path(target()), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Under wine run by root, the host lets root write it anyway.
    if (std::ofstream(fs::u8path(target()), std::ios::binary | std::ios::app)) {
        fs::permissions(fs::u8path(target()), fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "this user may write a read-only file";
    }
#else
    ASSERT_EQ(chmod(target().c_str(), 0444), 0);
    if (access(target().c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write a read-only file";
#endif
    int result = 0;
    const Printed p = capture([&] { result = join(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "");  // as for any output that cannot be created
    EXPECT_EQ(readFile(target()), old);
#ifdef _WIN32
    std::filesystem::permissions(std::filesystem::u8path(target()), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);  // so that the scratch folder can go
#else
    EXPECT_EQ(permissions(target()), mode_t(0444));
#endif
}

INSTANTIATE_TEST_SUITE_P(Outputs, JoinReplace,
                         testing::Values(Existing{"regularFile", false}, Existing{"symbolicLink", true}),
                         [](const testing::TestParamInfo<Existing>& p) { return p.param.name; });

TEST(JoinOutputFile, NewOutputGetsTheModeOfAnyNewFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits";
#else
    ScratchDir dir;
    writeFile(piecePath(dir.path, 0, 0), makeBmp({3, 3, 24}));
    makeDir(dir / "out");
    std::FILE* reference = std::fopen((dir / "reference").c_str(), "wb");
    ASSERT_NE(reference, nullptr);
    std::fclose(reference);
    int result = 0;
    capture([&] { result = joinCall(dir.path + "/", 1, 1, dir / "out/joined.bmp", 0); });
    ASSERT_EQ(result, 999);
    EXPECT_EQ(permissions(dir / "out/joined.bmp"), permissions(dir / "reference"));
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"joined.bmp"});
#endif
}

TEST(JoinOutputFile, DevicesAreWrittenDirectly) {
    ScratchDir dir;
    writeFile(piecePath(dir.path, 0, 0), makeBmp({30, 30, 24}));
    struct Case {
        std::string output;
        int result;
        std::string err;
    };
    std::vector<Case> cases = {{nullDevice(), 999, ""}};
    // Where there is no full device (Windows outside wine) only the null one.
    if (!fullDevice().empty()) cases.push_back({fullDevice(), 1, "Error: cannot write '" + fullDevice() + "'\n"});
    for (const Case& tc : cases) {
        int result = 0;
        const Printed p = capture([&] { result = joinCall(dir.path + "/", 1, 1, tc.output, 0); });
        EXPECT_EQ(result, tc.result) << tc.output;
        EXPECT_EQ(p.err, tc.err);
    }
    // Written directly: no temporary file was left beside the pieces.
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"piece_0_0.bmp"});
}

TEST(JoinOutputFile, OthersFileInAStickyFolderIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners and sticky folders";
#else
    // Another user may write root's file in a folder like /tmp, but not
    // rename over it: the join writes it in place, as it always did.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    writeFile(piecePath(dir.path, 0, 0), makeBmp({3, 3, 24}));
    writeFile(dir / "out.bmp", {'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / "out.bmp").c_str(), 0666), 0);
    const ChildRun run = inChild([&] { return joinCall(dir.path + "/", 1, 1, dir / "out.bmp", 0); },
                                 [] {
                                     if (setgid(65534) != 0 || setuid(65534) != 0) _exit(124);
                                 });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 999) << run.err;
    EXPECT_EQ(readFile(dir / "out.bmp").size(), 54u + 12u * 3u);
    struct stat st;
    ASSERT_EQ(stat((dir / "out.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(0));
#endif
}

TEST(JoinOutputFile, EmptyOutputNameCreatesNothing) {
    ScratchDir dir;
    writeFile(piecePath(dir.path, 0, 0), makeBmp({3, 3, 24}));
    InDirectory here(dir.path);
    int result = 0;
    const Printed p = capture([&] { result = joinCall("", 1, 1, "", 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "");  // as for any output that cannot be created
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"piece_0_0.bmp"});
}

#ifndef _WIN32

// A 2 x 2 slice of 1001 x 800 pixels into dir/pieces: a join of it is
// 2.4 MB, written a band of cells at a time. Returns the last piece's name,
// which `lastShort` cuts one byte short.
std::string sliceTwoByTwo(const ScratchDir& dir, bool lastShort) {
    writeFile(dir / "src.bmp", makeBmp({1001, 800, 24}));
    makeDir(dir / "pieces");
    EXPECT_EQ(Parvex(wide(dir / "src.bmp").c_str(), 2, 2, wide(dir / "pieces").c_str()), 999);
    const std::string last = piecePath(dir / "pieces", 1, 1);
    if (lastShort) {
        Bytes b = readFile(last);
        b.pop_back();
        writeFile(last, b);
    }
    return last;
}

std::string placedLines(const std::string& pieces, int count) {
    const char* at[] = {"(0, 0)", "(501, 0)", "(0, 400)", "(501, 400)"};
    std::string lines = "Reconstructing 1001x800 image from 2x2 grid...\n";
    for (int k = 0; k < count; ++k)
        lines += "  Placed: " + piecePath(pieces, k / 2, k % 2) + " at " + at[k] + "\n";
    return lines;
}

#endif

// The first band's rows fail to be written (a file-size limit of 1 MB).
// What is reported is what was reported when the output was written after
// every piece: a later piece that cannot be read, else the write.
TEST(JoinMidBand, AFailedWriteIsReportedAfterEveryPieceIsChecked) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a child process (fork)";
#else
    for (bool lastPieceShort : {false, true}) {
        SCOPED_TRACE(lastPieceShort ? "last piece short" : "every piece whole");
        ScratchDir dir;
        const std::string last = sliceTwoByTwo(dir, lastPieceShort);
        const Bytes old = makeBmp({3, 2, 24});
        writeFile(dir / "out.bmp", old);
        const ChildRun run = inChild([&] { return joinCall(dir / "pieces/", 2, 2, dir / "out.bmp", 0); },
                                     [] { limitFileSize(1 << 20); });
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, placedLines(dir / "pieces", lastPieceShort ? 3 : 4));
        EXPECT_EQ(run.err, lastPieceShort ? "Error: cannot read '" + last + "'\n"
                                          : "Error: cannot write '" + (dir / "out.bmp") + "'\n");
        EXPECT_EQ(readFile(dir / "out.bmp"), old);
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"out.bmp", "pieces", "src.bmp"}));
    }
#endif
}

// An output written in place (here a FIFO, read by another process) gets
// no byte before every piece has been checked, and the whole picture when
// they all pass.
TEST(JoinMidBand, AnOutputWrittenInPlaceGetsNothingBeforeEveryPieceIsChecked) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
    for (bool lastPieceShort : {false, true}) {
        SCOPED_TRACE(lastPieceShort ? "last piece short" : "every piece whole");
        ScratchDir dir;
        const std::string last = sliceTwoByTwo(dir, lastPieceShort);
        const std::string fifo = dir / "out.fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader copies what arrives into a file until the writer closes.
        std::fflush(nullptr);
        const pid_t reader = fork();
        if (reader == 0) {
            alarm(30);
            const int in = open(fifo.c_str(), O_RDONLY);
            const int copy = open((dir / "received").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char buffer[65536];
            ssize_t got = 0;
            while (in >= 0 && copy >= 0 && (got = read(in, buffer, sizeof buffer)) > 0)
                if (write(copy, buffer, std::size_t(got)) != got) _exit(1);
            _exit(in >= 0 && copy >= 0 && got == 0 ? 0 : 1);
        }
        const ChildRun run = inChild([&] {
            const int result = joinCall(dir / "pieces/", 2, 2, fifo, 0);
            // The join opened the FIFO (which waited for the reader) before
            // it checked the pieces, so on a refusal the reader has seen
            // the end already or is about to: never wait for it here.
            if (result != 999) {
                const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) close(writer);
            }
            return result;
        });
        int status = 0;
        waitpid(reader, &status, 0);
        ASSERT_TRUE(run.finished);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const Bytes received = readFile(dir / "received");
        if (lastPieceShort) {
            EXPECT_EQ(run.result, 1);
            EXPECT_EQ(run.err, "Error: cannot read '" + last + "'\n");
            EXPECT_EQ(run.out, placedLines(dir / "pieces", 3));
            EXPECT_TRUE(received.empty()) << received.size() << " bytes reached the output";
        } else {
            EXPECT_EQ(run.result, 999) << run.err;
            EXPECT_EQ(run.out, placedLines(dir / "pieces", 4));
            const Decoded d = decode(received);
            ASSERT_EQ(d.width, 1001);
            ASSERT_EQ(d.rows, 800);
            EXPECT_EQ(d.at(1000, 799, 2), pixelByte(1000, 799, 2));
        }
    }
#endif
}

TEST(JoinPieceRows, PieceWithoutRowsClaimingAHugeWidthIsRefusedAtOnce) {
    // 123 bytes that once asked for a canvas of 4 GiB: a piece_0_0 header
    // of 715827873 x 0 pixels and one small piece below it.
    ScratchDir dir;
    Bytes empty = makeBmp({1, 0, 24});
    put32(empty, 18, 715827873);
    writeFile(piecePath(dir.path, 0, 0), empty);
    writeFile(piecePath(dir.path, 1, 0), makeBmp({1, 1, 24}));
    int result = 0;
    const Printed p = capture([&] { result = joinCall(dir.path + "/", 1, 2, dir / "out.bmp", 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "Error: cannot read '" + piecePath(dir.path, 0, 0) + "'\n");
    EXPECT_EQ(p.out, "");
    EXPECT_FALSE(fileExists(dir / "out.bmp"));
}

std::string writtenLine(const std::string& piece) {
    const Decoded d = decode(readFile(piece));
    return "Written: " + piece + " (" + std::to_string(d.width) + "x" + std::to_string(d.rows) + ")\n";
}

// What an old slice left at a piece's name, for telling it from a new piece.
Bytes oldPiece(int r, int c) { return makeBmp({2, 2, 24, false, 40, 0, 100 + r * 10 + c}); }

// A piece that cannot be made (a folder holds its name) at places in a row
// of pieces, and at the edges of the groups a wide row is written in.
struct Blocked {
    const char* name;
    Shape shape;
    int columns;
    int rows;
    int row;  // of the piece that cannot be made
    int column;
};

void PrintTo(const Blocked& c, std::ostream* os) { *os << c.name; }

class SliceBlocked : public testing::TestWithParam<Blocked> {};

// The pieces before it in row-major order are complete and printed; every
// later name still holds what the old slice left there, and no file of the
// slicer's own is left behind.
TEST_P(SliceBlocked, PiecesBeforeAreCompleteAndLaterOnesUntouched) {
    const Blocked& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp(tc.shape));
    makeDir(dir / "out");
    const int blocked = tc.row * tc.columns + tc.column;
    for (int r = 0; r < tc.rows; ++r)
        for (int c = 0; c < tc.columns; ++c) {
            if (r * tc.columns + c == blocked)
                makeDir(piecePath(dir / "out", r, c));
            else
                writeFile(piecePath(dir / "out", r, c), oldPiece(r, c));
        }
    int result = 0;
    const Printed p =
        capture([&] { result = Parvex(wide(dir / "src.bmp").c_str(), tc.columns, tc.rows, wide(dir / "out").c_str()); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "Error: cannot create '" + piecePath(dir / "out", tc.row, tc.column) + "'\n");
    std::string lines;
    for (int r = 0; r < tc.rows; ++r)
        for (int c = 0; c < tc.columns; ++c) {
            const int at = r * tc.columns + c;
            const std::string piece = piecePath(dir / "out", r, c);
            if (at < blocked) {
                lines += writtenLine(piece);
                EXPECT_NE(readFile(piece), oldPiece(r, c)) << piece;
            } else if (at > blocked) {
                EXPECT_EQ(readFile(piece), oldPiece(r, c)) << piece;
            }
        }
    EXPECT_EQ(p.out, lines);
    EXPECT_EQ(listDir(dir / "out").size(), std::size_t(tc.columns * tc.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SliceBlocked,
    testing::Values(Blocked{"firstPiece", {8, 4, 24}, 4, 2, 0, 0}, Blocked{"endOfFirstRow", {8, 4, 24}, 4, 2, 0, 3},
                    Blocked{"startOfSecondRow", {8, 4, 24}, 4, 2, 1, 0},
                    Blocked{"insideSecondRow", {8, 4, 32}, 4, 2, 1, 2},
                    Blocked{"lastOfFirstGroup", {300, 2, 24}, 300, 1, 0, 127},
                    Blocked{"firstOfSecondGroup", {300, 2, 24}, 300, 1, 0, 128},
                    Blocked{"lastOfAWideRow", {300, 2, 24}, 300, 1, 0, 299}),
    [](const testing::TestParamInfo<Blocked>& p) { return p.param.name; });

// Symbolic links planted at pieces' names in a folder others may write,
// leading to a file elsewhere and to nothing: each is replaced by its
// piece, and neither what it led to nor the place it named is touched.
TEST(SliceLinks, APlantedLinkIsReplacedAndItsTargetUntouched) {
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link needs a privilege on Windows";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({4, 2, 24}));
    makeDir(dir / "out");
    makeDir(dir / "elsewhere");
    const Bytes precious = {'k', 'e', 'e', 'p'};
    writeFile(dir / "elsewhere/precious", precious);
    ASSERT_EQ(symlink((dir / "elsewhere/precious").c_str(), piecePath(dir / "out", 0, 0).c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere/missing").c_str(), piecePath(dir / "out", 0, 1).c_str()), 0);
    int result = 0;
    const Printed p = capture([&] { result = Parvex(wide(dir / "src.bmp").c_str(), 2, 1, wide(dir / "out").c_str()); });
    ASSERT_EQ(result, 999) << p.err;
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(isSymlink(piecePath(dir / "out", 0, c)));
        EXPECT_EQ(decode(readFile(piecePath(dir / "out", 0, c))).width, 2);
    }
    EXPECT_EQ(readFile(dir / "elsewhere/precious"), precious);
    EXPECT_EQ(listDir(dir / "elsewhere"), std::vector<std::string>{"precious"});
    EXPECT_EQ(listDir(dir / "out"), (std::vector<std::string>{"piece_0_0.bmp", "piece_0_1.bmp"}));
#endif
}

TEST(SliceMedium, AFullMediumLeavesTheOldPieceWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (setrlimit) in a child process (fork)";
#else
    // A piece of 2.1 MB under a limit of 1.5 MB: its first megabyte is
    // written, the second fails.
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({1001, 701, 24}));
    makeDir(dir / "out");
    const std::string piece = piecePath(dir / "out", 0, 0);
    writeFile(piece, oldPiece(0, 0));
    const ChildRun run = inChild([&] { return Parvex(wide(dir / "src.bmp").c_str(), 1, 1, wide(dir / "out").c_str()); },
                                 [] { limitFileSize(1536 * 1024); });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "Error: cannot write '" + piece + "'\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(piece), oldPiece(0, 0));
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{"piece_0_0.bmp"});
#endif
}

TEST(SliceFiles, AWideGridStaysWithinTheLimitOnOpenFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a limit on open files (setrlimit) in a child process (fork)";
#else
    if (underValgrind()) GTEST_SKIP() << "valgrind needs descriptors of its own beyond such a limit";
    // 1000 pieces in one row with room for 160 open files in all.
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({1000, 2, 24}));
    makeDir(dir / "out");
    const ChildRun run =
        inChild([&] { return Parvex(wide(dir / "src.bmp").c_str(), 1000, 1, wide(dir / "out").c_str()); }, [] {
            const struct rlimit limit = {160, 160};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
        });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 999) << run.err;
    EXPECT_EQ(listDir(dir / "out").size(), 1000u);
    const Decoded last = decode(readFile(piecePath(dir / "out", 0, 999)));
    EXPECT_EQ(last.at(0, 1, 2), pixelByte(999, 1, 2));
#endif
}

// A special file where a source or a piece is expected.
struct Special {
    const char* name;
    bool fifo;   // else a directory
    bool slice;  // else join
    int row;     // of the piece that is special, in a 2 x 2 grid
    int column;
    bool printsReconstruction;
};

void PrintTo(const Special& c, std::ostream* os) { *os << c.name; }

class SpecialInputs : public testing::TestWithParam<Special> {};

TEST_P(SpecialInputs, AreRefusedWithoutWaiting) {
    const Special& tc = GetParam();
#ifdef _WIN32
    if (tc.fifo) GTEST_SKIP() << "Windows has no FIFOs in its file system";
#endif
    ScratchDir dir;
    makeDir(dir / "out");
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) writeFile(piecePath(dir.path, r, c), makeBmp({3, 3, 24}));
    const std::string special = tc.slice ? dir / "src.bmp" : piecePath(dir.path, tc.row, tc.column);
    std::remove(special.c_str());
    const auto call = [&] {
        return tc.slice ? Parvex(wide(special).c_str(), 1, 1, wide(dir / "out").c_str())
                        : joinCall(dir.path + "/", 2, 2, dir / "out/joined.bmp", 0);
    };
#ifdef _WIN32
    // A folder cannot make a call wait: no child process is needed.
    makeDir(special);
    int result = 0;
    const Printed run = capture([&] { result = call(); });
#else
    if (tc.fifo) {
        ASSERT_EQ(mkfifo(special.c_str(), 0600), 0);
    } else {
        makeDir(special);
    }
    const ChildRun run = inChild(call);
    ASSERT_TRUE(run.finished) << "the call waited on " << special;
    const int result = run.result;
#endif
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run.err, tc.slice ? "" : "Error: cannot read '" + special + "'\n");
    EXPECT_EQ(run.out.rfind("Reconstructing", 0) == 0, tc.printsReconstruction) << run.out;
    EXPECT_TRUE(listDir(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialInputs,
    testing::Values(Special{"fifoSource", true, true, 0, 0, false},
                    Special{"directorySource", false, true, 0, 0, false},
                    Special{"fifoFirstPiece", true, false, 0, 0, false},
                    Special{"fifoInColumnZero", true, false, 1, 0, false},
                    Special{"fifoInnerPiece", true, false, 1, 1, true},
                    Special{"directoryPiece", false, false, 0, 1, false}),
    [](const testing::TestParamInfo<Special>& p) { return p.param.name; });

}  // namespace
