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
// pieces more than is free: each new piece replaces an earlier one.
TEST(CliRoom, ASliceOverEarlierPiecesCountsTheRoomTheyGiveBack) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small file system in a namespace of the child's own";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({300, 100, 24}));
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
