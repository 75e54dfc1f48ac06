// A slice's OUTDIR by the rule its join's OUTPUT follows: a link that
// another user planted in a sticky folder others may write is not
// followed, by the pieces nor by --clean, and the slice works inside the
// folder it checked, so that OUTDIR swapped for such a link halfway cannot
// send a piece elsewhere.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/child_run.h"
#endif

namespace {

using namespace fixture;

#ifndef _WIN32
// A folder of root's with a piece only root may read, and a sticky folder
// everyone may write, holding a link to it that "another user" planted.
struct Victim {
    explicit Victim(const ScratchDir& dir) {
        makeDir(dir / "victim");
        writeFile(dir / "victim/piece_0_0.bmp", secret);
        chmod((dir / "victim/piece_0_0.bmp").c_str(), 0600);
        writeFile(dir / "victim/piece_5_5.bmp", secret);
        makeDir(dir / "shared");
        chmod((dir / "shared").c_str(), 01777);
    }
    bool untouched(const ScratchDir& dir) const {
        return readFile(dir / "victim/piece_0_0.bmp") == secret && readFile(dir / "victim/piece_5_5.bmp") == secret &&
               permissions(dir / "victim/piece_0_0.bmp") == 0600 &&
               listDir(dir / "victim") == std::vector<std::string>{"piece_0_0.bmp", "piece_5_5.bmp"};
    }
    const Bytes secret{'s', 'e', 'c', 'r', 'e', 't'};
};

bool plantLink(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0 && lchown(link.c_str(), 12345, 12345) == 0;
}
#endif

TEST(OutDirLinks, APlantedLinkIsNotFollowedBySliceNorByClean) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX sticky folders and link owners";
#else
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another owner";
    ScratchDir dir;
    const Victim victim(dir);
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    ASSERT_TRUE(plantLink(dir / "victim", dir / "shared/out"));
    // The folder itself, and a folder on the way to OUTDIR.
    for (const std::string outDir : {"shared/out", "shared/out/"}) {
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--clean"}}) {
            std::vector<std::string> args{"slice", "src.bmp", "1", "1", outDir};
            args.insert(args.end(), extra.begin(), extra.end());
            const ToolRun run = runTool(args, dir.path);
            SCOPED_TRACE(outDir + (extra.empty() ? "" : " --clean"));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "bmpgrid: cannot put pieces into '" + outDir + "': Permission denied\n");
            EXPECT_TRUE(victim.untouched(dir));
        }
    }
    ASSERT_TRUE(plantLink(dir / "victim", dir / "shared/above"));
    const ToolRun below = runTool({"slice", "src.bmp", "1", "1", "shared/above/new"}, dir.path);
    EXPECT_EQ(below.status, 1);
    EXPECT_TRUE(victim.untouched(dir));
    // A link of the user's own is followed as before.
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "shared/mine").c_str()), 0);
    const ToolRun own = runTool({"slice", "-q", "src.bmp", "2", "2", "shared/mine"}, dir.path);
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(listDir(dir / "victim").size(), 5u);
#endif
}

// Another user swaps OUTDIR with a link to root's folder, over and over,
// while root slices into it: every piece lands in the real folder or the
// slice is refused, and root's folder is never written.
TEST(OutDirLinks, OutDirSwappedForALinkWhileSlicingRedirectsNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX sticky folders and link owners";
#else
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another owner";
    ScratchDir dir;
    const Victim victim(dir);
    writeFile(dir / "src.bmp", makeBmp({60, 40, 24}));
    makeDir(dir / "shared/out");
    ASSERT_TRUE(plantLink(dir / "victim", dir / "shared/evil"));
    std::atomic<bool> stop{false};
    const std::string a = dir / "shared/out", b = dir / "shared/evil";
    std::thread swapper([&] {
        while (!stop) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    for (int round = 0; round < 60; ++round) {
        const bool clean = round % 2 == 1;
        std::vector<std::string> args{"slice", "-q", "src.bmp", "6", "6", "shared/out"};
        if (clean) args.push_back("--clean");
        const ToolRun run = runTool(args, dir.path);
        ASSERT_TRUE(victim.untouched(dir)) << "round " << round << ": " << run.err;
    }
    stop = true;
    swapper.join();
#endif
}

}  // namespace
