// Failures a user can mend, found before any work: a folder the user may
// not write, and a file system without room for what would be written,
// named with the system's reason or with both sizes.
#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/codec_headers.h"
#include "support/spawn_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

#ifndef _WIN32
constexpr int kCannotArrange = 77;  // the child could not set up what the case needs

void writeAll(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(kCannotArrange);
    close(fd);
}

// In the child: a mount namespace of its own (a user namespace too when not
// root) in which `dir` is a tmpfs of `size` bytes.
void mountSmallFileSystem(const std::string& dir, std::size_t size) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kCannotArrange);
        writeAll("/proc/self/setgroups", "deny");
        writeAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kCannotArrange);
    if (mount("none", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0) _exit(kCannotArrange);
}

struct ChildRun {
    int status = -1;
    std::string err;
};

ChildRun runChild(const std::vector<std::string>& args, const ScratchDir& dir, const std::function<void()>& arrange) {
    ScratchDir capture;
    const std::string errFile = capture / "err";
    const pid_t pid = spawnTool(args, dir.path, [&] {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int devNull = open("/dev/null", O_WRONLY);
        if (err < 0 || devNull < 0 || dup2(err, 2) < 0 || dup2(devNull, 1) < 0) _exit(127);
        arrange();
    });
    const int wstatus = waitTool(pid);
    ChildRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const Bytes err = readFile(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}
#endif

TEST(CliRoom, PiecesThatDoNotFitAreRefusedWithBothSizes) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small file system in a namespace of the child's own";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({300, 100, 24}));
    makeDir(dir / "small");
    const std::string small = dir / "small";
    // Two columns of 150 pixels, rows of 452 bytes each; 100 rows; four
    // 54-byte headers: 90 616 bytes, on a file system of 64 KiB.
    const ChildRun run = runChild({"slice", "src.bmp", "2", "2", "small/p"}, dir,
                                  [&] { mountSmallFileSystem(small, 65536); });
    if (run.status == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: cannot write the pieces into 'small/p': 90616 bytes needed, 65536 free on its file "
                       "system\n");
    // What fits is written as before.
    const ChildRun fits = runChild({"slice", "src.bmp", "2", "2", "small/p"}, dir,
                                   [&] { mountSmallFileSystem(small, 200000); });
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.err, "");
#endif
}

// Slicing again over the pieces of the same grid needs only one row of
// pieces more than is free: each new piece replaces an earlier one. (The
// pieces of a bottom-up source are staged under the slicer's names and
// moved to the picture's, so they need room for all of them.)
TEST(CliRoom, ASliceOverEarlierPiecesCountsTheRoomTheyGiveBack) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small file system in a namespace of the child's own";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({300, 100, 24, true}));
    makeDir(dir / "small");
    const std::string small = dir / "small", cwd = dir.path;
    // 37 pages of 4 KiB: four pieces of 22 654 bytes take 24 of them, which
    // leaves 13 free, 53 248 bytes: less than the 90 616 of a new slice,
    // more than one row of two pieces.
    const ChildRun again = runChild({"slice", "src.bmp", "2", "2", "small/p"}, dir, [&] {
        mountSmallFileSystem(small, 37 * 4096);
        const pid_t first = fork();
        if (first == 0) execTool({"slice", "-q", "src.bmp", "2", "2", "small/p"}, cwd);
        const int wstatus = waitTool(first);
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) _exit(kCannotArrange + 1);
    });
    if (again.status == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
#endif
}

TEST(CliRoom, AJoinedPictureThatDoesNotFitIsRefusedWithBothSizes) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small file system in a namespace of the child's own";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({300, 100, 24}));
    const pid_t sliced = spawnTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path, [] {});
    ASSERT_EQ(waitTool(sliced), 0);
    makeDir(dir / "small");
    const std::string small = dir / "small";
    // 300 pixels of 3 bytes a row, 100 rows, 54 header bytes: 90 054.
    const ChildRun run = runChild({"join", "p", "small/j.bmp"}, dir, [&] { mountSmallFileSystem(small, 65536); });
    if (run.status == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: cannot write the joined picture into 'small/j.bmp': 90054 bytes needed, 65536 free "
                       "on its file system\n");
    const ChildRun fits = runChild({"join", "p", "small/j.bmp"}, dir, [&] { mountSmallFileSystem(small, 200000); });
    EXPECT_EQ(fits.status, 0) << fits.err;
#endif
}

// The tool's private copies, in the system's temporary folder: a decoded
// source (twice over while a quarter turn holds the stored rows and the
// turned ones) and a join's converted pieces, each checked before it is
// written. Run with TMPDIR on a small file system; SMALL in a message
// stands for its path.
struct PrivateRoomCase {
    const char* name;
    std::vector<std::string> args;  // in a folder holding the pictures below
    std::size_t size;               // of the file system, a whole number of 4 KiB pages
    int status;
    std::string err;
    bool needsCodecs;
};
void PrintTo(const PrivateRoomCase& c, std::ostream* os) { *os << c.name; }

class CliPrivateRoom : public testing::TestWithParam<PrivateRoomCase> {};

TEST_P(CliPrivateRoom, ACopyThatDoesNotFitIsRefusedWithBothSizes) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small file system in a namespace of the child's own";
#else
    const PrivateRoomCase& tc = GetParam();
    ScratchDir dir;
    // 300 x 100 pixels decode to 54 + 900 x 100 = 90 054 bytes, turned to
    // 54 + 300 x 300 = 90 054 more; a 150 x 100 piece to 54 + 452 x 100 =
    // 45 254.
    writeFile(dir / "src.bmp", makeBmp({300, 100, 24}));
    writeFile(dir / "rle.bmp", emptyRleBmp(300, 100));
    makeDir(dir / "rlePieces");
    makeDir(dir / "deeper");
    for (const char* name : {"rlePieces/piece_0_0.bmp", "rlePieces/piece_0_1.bmp", "deeper/piece_0_1.bmp"})
        writeFile(dir / name, emptyRleBmp(150, 100));
    // Taken as it is, and sets the grid's depth: the converted 24-bit piece
    // beside it is written again with 32 bits, 54 + 600 x 100 = 60 054 bytes.
    writeFile(dir / "deeper/piece_0_0.bmp", makeBmp({150, 100, 32}));
    // The PNG and JPEG files are the tool's own (the build may have no codecs).
    const bool codecs = runChild({"slice", "src.bmp", "1", "1", "png", "-q", "--format", "png"}, dir, [] {}).status == 0;
    if (tc.needsCodecs && !codecs) GTEST_SKIP() << "this build has no image codecs (BMPGRID_IMAGE_CODECS=OFF)";
    if (codecs) {
        ASSERT_EQ(runChild({"slice", "src.bmp", "1", "1", "jpeg", "-q", "--format", "jpeg"}, dir, [] {}).status, 0);
        ASSERT_EQ(runChild({"slice", "src.bmp", "2", "1", "pieces", "-q", "--format", "png"}, dir, [] {}).status, 0);
        writeFile(dir / "src.png", readFile(dir / "png/piece_0_0.png"));
        writeFile(dir / "turned.jpg", withSegmentAfterSoi(readFile(dir / "jpeg/piece_0_0.jpg"), exifSegment(6, true)));
    }
    makeDir(dir / "small");
    const std::string small = dir / "small";
    const ChildRun run = runChild(tc.args, dir, [&] {
        mountSmallFileSystem(small, tc.size);
        setenv("TMPDIR", small.c_str(), 1);
    });
    if (run.status == kCannotArrange) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(run.status, tc.status);
    std::string err = tc.err;
    const std::size_t at = err.find("SMALL");
    if (at != std::string::npos) err.replace(at, 5, small);
    EXPECT_EQ(run.err, err);
    if (tc.status != 0) {  // nothing made
        EXPECT_FALSE(fileExists(dir / "p"));
        EXPECT_FALSE(fileExists(dir / "j.bmp"));
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPrivateRoom,
    testing::Values(
        // A PNG's rows of pieces are each a BMP of its own: 2 x (54 + 900 x 50).
        PrivateRoomCase{"decodedPng", {"slice", "src.png", "2", "2", "p"}, 16 * 4096, 1,
                        "bmpgrid: cannot write the decoded picture into 'SMALL': 90108 bytes needed, 65536 free on "
                        "its file system\n",
                        true},
        PrivateRoomCase{"decodedPngThatFits", {"slice", "src.png", "2", "2", "p", "-q"}, 23 * 4096, 0, "", true},
        // Five rows of pieces take two of 20 rows at a time, 36 108 bytes,
        // where the whole picture would not fit.
        PrivateRoomCase{"decodedPngInRowsOfPieces", {"slice", "src.png", "2", "5", "p", "-q"}, 16 * 4096, 0, "", true},
        PrivateRoomCase{"decodedRunLengthBmp", {"slice", "rle.bmp", "2", "2", "p"}, 16 * 4096, 1,
                        "bmpgrid: cannot write the decoded picture into 'SMALL': 90054 bytes needed, 65536 free on "
                        "its file system\n",
                        false},
        PrivateRoomCase{"decodedRunLengthBmpThatFits", {"slice", "rle.bmp", "2", "2", "p", "-q"}, 23 * 4096, 0, "",
                        false},
        // Room for one copy, not for the stored and the turned one at once.
        PrivateRoomCase{"turnedJpeg", {"slice", "turned.jpg", "2", "2", "p"}, 36 * 4096, 1,
                        "bmpgrid: cannot write the decoded picture into 'SMALL': 180108 bytes needed, 147456 free on "
                        "its file system\n",
                        true},
        PrivateRoomCase{"turnedJpegKeptAsStored", {"slice", "turned.jpg", "2", "2", "p", "-q", "--keep-orientation"},
                        36 * 4096, 0, "", true},
        PrivateRoomCase{"turnedJpegThatFits", {"slice", "turned.jpg", "2", "2", "p", "-q"}, 45 * 4096, 0, "", true},
        // PNG pieces are all BMPs among the temporary files for a while:
        // 54 x 4 + 904 x 100 = 90 616 bytes, four pieces of 6 pages each.
        PrivateRoomCase{"bmpPiecesOfPngPieces", {"slice", "src.bmp", "2", "2", "p", "--format", "png"}, 16 * 4096, 1,
                        "bmpgrid: cannot write the BMP pieces into 'SMALL': 90616 bytes needed, 65536 free on its "
                        "file system\n",
                        true},
        PrivateRoomCase{"bmpPiecesOfPngPiecesThatFit", {"slice", "src.bmp", "2", "2", "p", "-q", "--format", "png"},
                        26 * 4096, 0, "", true},
        // The first piece takes 12 of the 16 pages; the second finds 4.
        PrivateRoomCase{"convertedPieces", {"join", "pieces", "j.bmp"}, 16 * 4096, 1,
                        "bmpgrid: cannot write the converted pieces into 'SMALL': 45254 bytes needed, 16384 free on "
                        "its file system\n",
                        true},
        PrivateRoomCase{"convertedPiecesThatFit", {"join", "pieces", "j.bmp", "-q"}, 26 * 4096, 0, "", true},
        PrivateRoomCase{"convertedRunLengthPieces", {"join", "rlePieces", "j.bmp"}, 16 * 4096, 1,
                        "bmpgrid: cannot write the converted pieces into 'SMALL': 45254 bytes needed, 16384 free on "
                        "its file system\n",
                        false},
        PrivateRoomCase{"convertedRunLengthPiecesThatFit", {"join", "rlePieces", "j.bmp", "-q"}, 26 * 4096, 0, "",
                        false},
        // 12 of the 26 pages hold the 24-bit copy while the 32-bit one is written.
        PrivateRoomCase{"convertedPieceAtTheGridsDepth", {"join", "deeper", "j.bmp"}, 26 * 4096, 1,
                        "bmpgrid: cannot write the converted pieces into 'SMALL': 60054 bytes needed, 57344 free on "
                        "its file system\n",
                        false},
        PrivateRoomCase{"convertedPieceAtTheGridsDepthThatFits", {"join", "deeper", "j.bmp", "-q"}, 28 * 4096, 0, "",
                        false}),
    [](const testing::TestParamInfo<PrivateRoomCase>& p) { return p.param.name; });

TEST(CliRoom, AFolderTheUserMayNotWriteIsNamedWithTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "folder permissions are POSIX modes here";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    makeDir(dir / "ro");
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "src.bmp").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    // Root may write any folder: the tool then runs as nobody.
    const auto asUser = [] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(kCannotArrange);
    };
    for (const std::string folder : {"ro", "ro/new/p"}) {
        SCOPED_TRACE(folder);
        const ChildRun run = runChild({"slice", "src.bmp", "2", "2", folder}, dir, asUser);
        if (run.status == kCannotArrange) GTEST_SKIP() << "cannot run as another user";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "bmpgrid: cannot put pieces into '" + folder + "': Permission denied\n");
    }
    EXPECT_EQ(listDir(dir / "ro"), std::vector<std::string>{});
    chmod((dir / "ro").c_str(), 0755);

    // A piece the user may not read, named with the reason before the join.
    ASSERT_EQ(runChild({"slice", "-q", "src.bmp", "2", "2", "p"}, dir, [] {}).status, 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "p/piece_0_1.bmp").c_str(), 0), 0);
    const ChildRun join = runChild({"join", "p", "j.bmp"}, dir, asUser);
    EXPECT_EQ(join.status, 1);
    EXPECT_EQ(join.err, "bmpgrid: cannot read 'p/piece_0_1.bmp': Permission denied\n");
    EXPECT_FALSE(fileExists(dir / "j.bmp"));
#endif
}

}  // namespace
