// What killed processes leave and the tool names: partial files beside the
// file an OUTPUT link leads to, partial pieces in a slice's OUTDIR (which
// --clean removes), private folders in the temporary folder, and partial
// files beside names too long to take the whole name in theirs. A file or
// folder a live process holds locked is never named nor removed.
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

#ifndef _WIN32
// Holds an exclusive lock on a file or folder, as a live writer does.
struct HeldLock {
    explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {
        locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd >= 0) close(fd);
    }
    int fd;
    bool locked = false;
};

// A 2 x 2 slice of a 60 x 40 picture in dir/p.
void slicePieces(const ScratchDir& dir) {
    writeFile(dir / "src.bmp", makeBmp({60, 40, 24}));
    const ToolRun sliced = runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path);
    ASSERT_EQ(sliced.status, 0) << sliced.err;
}

// The join replaces the file a link at OUTPUT leads to, and its partial
// files are made beside that file: those are the ones named, not names of
// the pattern that happen to sit beside the link. Whether that file exists
// yet or not.
TEST(CliPartialFiles, AreLookedForBesideTheFileALinkLeadsTo) {
    for (const bool exists : {true, false}) {
        ScratchDir dir;
        slicePieces(dir);
        makeDir(dir / "j");
        makeDir(dir / "elsewhere");
        if (exists) writeFile(dir / "elsewhere/real.bmp", Bytes{'o', 'l', 'd'});
        ASSERT_EQ(symlink("../elsewhere/real.bmp", (dir / "j/out.bmp").c_str()), 0);
        const std::string left = "real.bmp.bmpgrid-partial-k3v9q0x2m1za.tmp";
        writeFile(dir / ("elsewhere/" + left), Bytes(10, 'x'));
        writeFile(dir / "j/out.bmp.bmpgrid-partial-00aa11bb22cc.tmp", Bytes(7, 'x'));  // beside the link
        const ToolRun run = runTool({"join", "-q", "p", "j/out.bmp"}, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        // Named as the link leads there, from OUTPUT's folder.
        EXPECT_EQ(run.err, "bmpgrid: warning: 1 partial file left beside 'j/out.bmp' by a join that never finished "
                           "(10 bytes): 'j/../elsewhere/" + left + "'; remove it once no other join onto it is running\n")
            << (exists ? "to a file" : "to a file not there yet");
        EXPECT_GT(readFile(dir / "elsewhere/real.bmp").size(), 3u);
    }
}

// Partial pieces of a killed slice are named by the next slice into that
// folder and removed by --clean; one that a live writer holds is neither.
TEST(CliPartialPieces, AreNamedByASliceAndRemovedByClean) {
    ScratchDir dir;
    slicePieces(dir);
    const std::vector<std::string> left = {
        "piece_0_0.bmp.bmpgrid-partial-k3v9q0x2m1za.tmp",
        "piece_1_1.png.bmpgrid-partial-x7Yq2a.tmp",  // the tool's own encoded pieces have 6 random letters
    };
    writeFile(dir / ("p/" + left[0]), Bytes(100, 'x'));
    writeFile(dir / ("p/" + left[1]), Bytes(23, 'x'));
    const std::string live = "piece_0_1.bmp.bmpgrid-partial-00aa11bb22cc.tmp";
    writeFile(dir / ("p/" + live), Bytes(9, 'x'));
    writeFile(dir / "p/notes.bmpgrid-partial-000000000000.tmp", Bytes(1, 'x'));  // no piece's
    const HeldLock writer(dir / ("p/" + live));
    ASSERT_TRUE(writer.locked);

    const ToolRun again = runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "bmpgrid: warning: 2 partial pieces left in 'p' by slices that never finished (123 bytes): "
                         "'p/" + left[0] + "', 'p/" + left[1] + "'; --clean removes them\n");
    EXPECT_EQ(listDir(dir / "p").size(), 8u);

    const ToolRun clean = runTool({"slice", "--clean", "src.bmp", "2", "2", "p"}, dir.path);
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    EXPECT_NE(clean.out.find("Removed 2 partial pieces of slices that never finished from 'p'\n"), std::string::npos)
        << clean.out;
    EXPECT_EQ(listDir(dir / "p"),
              (std::vector<std::string>{"notes.bmpgrid-partial-000000000000.tmp", "piece_0_0.bmp", "piece_0_1.bmp",
                                        live, "piece_1_0.bmp", "piece_1_1.bmp"}));
}

#ifdef BMPGRID_IMAGE_CODECS
// A PNG slice makes a private folder in the temporary folder; before it
// does, it names this user's folders of that kind that killed slices left
// there, and not one a running slice holds.
TEST(CliPrivateFolders, LeftByKilledRunsAreNamed) {
    ScratchDir dir;
    makeDir(dir / "tmp");
    const TemporaryFolder useIt(dir / "tmp");
    writeFile(dir / "src.bmp", makeBmp({60, 40, 24}));
    makeDir(dir / "tmp/bmpgrid-pieces-Left1234abcd");
    writeFile(dir / "tmp/bmpgrid-pieces-Left1234abcd/piece_0_0.bmp", Bytes(1000, 'x'));
    makeDir(dir / "tmp/bmpgrid-pieces-Live5678efgh");
    writeFile(dir / "tmp/bmpgrid-pieces-Live5678efgh/piece_0_0.bmp", Bytes(50, 'x'));
    const HeldLock running(dir / "tmp/bmpgrid-pieces-Live5678efgh");
    ASSERT_TRUE(running.locked);
    writeFile(dir / "tmp/bmpgrid-pieces-notAFolder", Bytes(3, 'x'));

    const ToolRun run = runTool({"slice", "-q", "src.bmp", "2", "2", "p", "--format", "png"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "bmpgrid: warning: 1 private folder of bmpgrid runs that never finished is left in '" +
                           (dir / "tmp") + "' (1000 bytes): '" + (dir / "tmp/bmpgrid-pieces-Left1234abcd") +
                           "'; remove it\n");
    EXPECT_EQ(listDir(dir / "tmp"), (std::vector<std::string>{"bmpgrid-pieces-Left1234abcd",
                                                             "bmpgrid-pieces-Live5678efgh",
                                                             "bmpgrid-pieces-notAFolder"}));
}
#endif

struct LongName {
    const char* name;
    const char* ending;
};

void PrintTo(const LongName& c, std::ostream* os) { *os << c.name; }

class CliLongOutputNames : public testing::TestWithParam<LongName> {};

// OUTPUT names of up to 255 bytes are replaced by rename like any other,
// never written in place (a second name of the old file keeps the old
// bytes), and the partial files beside such a name, whose names take only
// the first 222 bytes of it, are still found.
TEST_P(CliLongOutputNames, AreReplacedWholeAndTheirPartialFilesFound) {
    ScratchDir dir;
    slicePieces(dir);
    makeDir(dir / "j");
    const std::string ending = GetParam().ending;
    const std::string name = std::string(250 - ending.size(), 'n') + ending;
    writeFile(dir / ("j/" + name), Bytes{'o', 'l', 'd'});
    ASSERT_EQ(link((dir / ("j/" + name)).c_str(), (dir / "j/kept").c_str()), 0);
    const std::string left = name.substr(0, 222) + ".bmpgrid-partial-k3v9q0x2m1za.tmp";
    writeFile(dir / ("j/" + left), Bytes(4, 'x'));

    const ToolRun run = runTool({"join", "-q", "p", "j/" + name}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "bmpgrid: warning: 1 partial file left beside 'j/" + name +
                           "' by a join that never finished (4 bytes): 'j/" + left +
                           "'; remove it once no other join onto it is running\n");
    EXPECT_EQ(readFile(dir / "j/kept"), (Bytes{'o', 'l', 'd'})) << "the output was written in place";
    EXPECT_GT(readFile(dir / ("j/" + name)).size(), 3u);
    EXPECT_EQ(listDir(dir / "j"), (std::vector<std::string>{"kept", left, name}));
}

const LongName kLongNames[] = {
    {"bmp", ".bmp"},
#ifdef BMPGRID_IMAGE_CODECS
    {"png", ".png"},
    {"jpeg", ".jpeg"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Formats, CliLongOutputNames, testing::ValuesIn(kLongNames),
                         [](const testing::TestParamInfo<LongName>& p) { return p.param.name; });
#endif

}  // namespace
