// The same rules for every output a join writes, whatever its format: a
// symbolic link stays a link, permissions are those of the file replaced
// or of any new file, and partial files left by a killed join are named by
// the next one. And many pictures at once: calls on different pictures,
// side by side, each come back whole.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#endif

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#ifndef _WIN32
#include "support/child_run.h"
#endif
#include "support/run_tool.h"
#include "support/spawn_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

// A 2 x 2 slice of a 60 x 40 picture in dir/p.
void slicePieces(const ScratchDir& dir) {
    writeFile(dir / "src.bmp", makeBmp({60, 40, 24}));
    const ToolRun sliced = runTool({"slice", "-q", "src.bmp", "2", "2", "p"}, dir.path);
    ASSERT_EQ(sliced.status, 0) << sliced.err;
}

struct FormatCase {
    const char* name;
    const char* ending;  // of OUTPUT
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

#ifndef _WIN32

// Sets the process's umask (which the tool inherits) for as long as it lives.
struct Umask {
    explicit Umask(mode_t mask) : saved(umask(mask)) {}
    ~Umask() { umask(saved); }
    mode_t saved;
};
#endif

const FormatCase kFormats[] = {
    {"bmp", ".bmp"},
#ifdef BMPGRID_IMAGE_CODECS
    {"png", ".png"},
    {"jpeg", ".jpg"},
#endif
};

class OutputRules : public testing::TestWithParam<FormatCase> {
protected:
    std::string out(const std::string& stem) const { return stem + GetParam().ending; }
};

TEST_P(OutputRules, ANewOutputHasTheModeOfAnyNewFileAndAReplacedOneKeepsItsOwn) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and umask";
#else
    ScratchDir dir;
    slicePieces(dir);
    const Umask mask(027);
    const ToolRun made = runTool({"join", "-q", "p", out("new")}, dir.path);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(permissions(dir / out("new")), mode_t(0640)) << "not 0666 less the umask";

    writeFile(dir / out("old"), {'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / out("old")).c_str(), 0604), 0);
    const ToolRun replaced = runTool({"join", "-q", "p", out("old")}, dir.path);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(permissions(dir / out("old")), mode_t(0604));
    EXPECT_EQ(readFile(dir / out("old")), readFile(dir / out("new")));
#endif
}

// Pieces are new files too: a PNG or JPEG piece, encoded into a private
// temporary file first, must not keep that file's 0600.
TEST_P(OutputRules, NewPiecesHaveTheModeOfAnyNewFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits and umask";
#else
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp({60, 40, 24}));
    const Umask mask(027);
    const ToolRun sliced = runTool({"slice", "-q", "src.bmp", "2", "2", "p", "--format", GetParam().name}, dir.path);
    ASSERT_EQ(sliced.status, 0) << sliced.err;
    const std::vector<std::string> pieces = listDir(dir / "p");
    ASSERT_EQ(pieces.size(), 4u);
    for (const std::string& piece : pieces) {
        EXPECT_EQ(piece.substr(piece.size() - 4), GetParam().ending);
        EXPECT_EQ(permissions(dir / ("p/" + piece)), mode_t(0640)) << piece << ": not 0666 less the umask";
    }
#endif
}

TEST_P(OutputRules, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "making a symbolic link needs a privilege on Windows";
#else
    ScratchDir dir;
    slicePieces(dir);
    ASSERT_EQ(runTool({"join", "-q", "p", out("direct")}, dir.path).status, 0);
    makeDir(dir / "elsewhere");
    makeDir(dir / "out");
    writeFile(dir / ("elsewhere/" + out("real")), {'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / ("elsewhere/" + out("real"))).c_str(), 0604), 0);
    ASSERT_EQ(symlink(("../elsewhere/" + out("real")).c_str(), (dir / ("out/" + out("link"))).c_str()), 0);

    const ToolRun run = runTool({"join", "-q", "p", "out/" + out("link")}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(isSymlink(dir / ("out/" + out("link"))));
    EXPECT_EQ(readFile(dir / ("elsewhere/" + out("real"))), readFile(dir / out("direct")));
    EXPECT_EQ(permissions(dir / ("elsewhere/" + out("real"))), mode_t(0604));
    EXPECT_EQ(listDir(dir / "out"), std::vector<std::string>{out("link")});
    EXPECT_EQ(listDir(dir / "elsewhere"), std::vector<std::string>{out("real")});
#endif
}

// Anyone may plant a link in a folder such as /tmp: one owned by neither
// the user nor the folder's owner is not followed.
TEST_P(OutputRules, AnUntrustedLinkInAStickyFolderIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX sticky folders and link owners";
#else
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a link to another owner";
    ScratchDir dir;
    slicePieces(dir);
    makeDir(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    writeFile(dir / "precious", {'k', 'e', 'e', 'p'});
    const std::string link = dir / ("shared/" + out("planted"));
    ASSERT_EQ(symlink((dir / "precious").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 12345, 12345), 0);

    const ToolRun run = runTool({"join", "-q", "p", "shared/" + out("planted")}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "bmpgrid: cannot create 'shared/" + out("planted") + "': Permission denied\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir / "precious"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(isSymlink(link));
    EXPECT_EQ(listDir(dir / "shared"), std::vector<std::string>{out("planted")});
#endif
}

// A folder that takes no new file leaves no way to replace OUTPUT whole: a
// PNG or JPEG join is refused before it writes anything, and the old
// picture stays as it was (a BMP join writes in place, as the joiner's
// own rule for such a folder says).
TEST_P(OutputRules, AFolderThatTakesNoNewFileKeepsAnEncodedOutputWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permissions and users";
#else
    if (std::string(GetParam().ending) == ".bmp") GTEST_SKIP() << "written in place by the joiner";
    ScratchDir dir;
    slicePieces(dir);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    makeDir(dir / "ro");
    writeFile(dir / ("ro/" + out("old")), {'o', 'l', 'd'});
    ASSERT_EQ(chmod((dir / ("ro/" + out("old"))).c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0555), 0);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = spawnTool({"join", "-q", "p", "ro/" + out("old")}, dir.path, [&] {
        // Root may create files anywhere: the tool runs as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(124);
        if (dup2(err[1], 2) < 0) _exit(127);
        close(err[0]);
        close(err[1]);
    });
    close(err[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    const int wstatus = waitTool(pid);
    ASSERT_EQ(chmod((dir / "ro").c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1);
    EXPECT_EQ(said, "bmpgrid: cannot create 'ro/" + out("old") + "': Permission denied\n");
    EXPECT_EQ(readFile(dir / ("ro/" + out("old"))), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(listDir(dir / "ro"), std::vector<std::string>{out("old")});
#endif
}

// Files that a killed join left are named, with their size, and kept: only
// names of this OUTPUT's own pattern count.
// Another user swaps OUTPUT's name in a sticky folder everyone may write,
// over and over, between a socket of theirs (which has no ending to go by,
// so a join writes it in place) and a link of theirs to a file only root
// may read. Whatever the join sees when it looks, and whatever is there
// when it opens, it never writes through the link.
TEST_P(OutputRules, ASwappedNameNeverLeadsTheJoinThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners, sticky folders and sockets";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user (lchown)";
    ScratchDir dir;
    slicePieces(dir);
    makeDir(dir / "private");
    const Bytes old = {'o', 'l', 'd'};
    writeFile(dir / "private/victim", old);
    ASSERT_EQ(chmod((dir / "private/victim").c_str(), 0600), 0);
    makeDir(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    const std::string output = dir / ("shared/" + out("out"));
    const std::string decoy = dir / "shared/decoy";
    ASSERT_EQ(symlink((dir / "private/victim").c_str(), decoy.c_str()), 0);
    ASSERT_EQ(lchown(decoy.c_str(), 12345, 12345), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(output.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, output.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_EQ(lchown(output.c_str(), 12345, 12345), 0);

    std::atomic<bool> stopping{false};
    std::thread swapper([&] {
        while (!stopping) renameat2(AT_FDCWD, output.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
    });
    int round = 0;
    for (; round < 100; ++round) {
        runTool({"join", "-q", "p", output}, dir.path);
        if (readFile(dir / "private/victim") != old) break;
    }
    stopping = true;
    swapper.join();
    EXPECT_EQ(round, 100) << "round " << round << ": the join wrote through the planted link";
    EXPECT_EQ(listDir(dir / "private"), std::vector<std::string>{"victim"});
#endif
}

#ifndef _WIN32
// Reads all of `fd` and closes it.
std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}
#endif

// /dev/stdout as OUTPUT when standard output is a pipe, as in `bmpgrid join
// p /dev/stdout | program`: the pipe gets the picture alone, the lines go
// to standard error, quiet or not.
TEST(StandardOutputByName, ThatIsAPipeGetsThePictureAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/stdout";
#else
    if (!fileExists("/dev/stdout")) GTEST_SKIP() << "no /dev/stdout";
    ScratchDir dir;
    slicePieces(dir);
    const ToolRun reference = runTool({"join", "p", "named.bmp"}, dir.path);
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const bool quiet : {false, true}) {
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        std::vector<std::string> args = {"join", "p", "/dev/stdout"};
        if (quiet) args.push_back("-q");
        const pid_t pid = spawnTool(args, dir.path, [&] {
            if (dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
            close(out[0]);
            close(out[1]);
            close(err[0]);
            close(err[1]);
        });
        close(out[1]);
        close(err[1]);
        const std::string said = drain(err[0]);
        const std::string picture = drain(out[0]);
        const int wstatus = waitTool(pid);
        ASSERT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), 0) << said;
        const Bytes expected = readFile(dir / "named.bmp");
        EXPECT_EQ(picture, std::string(expected.begin(), expected.end())) << (quiet ? "quiet" : "not quiet");
        EXPECT_EQ(said, quiet ? std::string() : reference.out);
    }
#endif
}

TEST_P(OutputRules, PartialFilesLeftBesideTheOutputAreWarnedAbout) {
    ScratchDir dir;
    slicePieces(dir);
    makeDir(dir / "j");
    const std::vector<std::pair<std::string, std::size_t>> planted = {
        {out("joined") + ".bmpgrid-partial-k3v9q0x2m1za.tmp", 1000},
        {out("joined") + ".bmpgrid-partial-00aa11bb22cc.tmp", 234},
        {out("joined") + ".other.tmp", 7},           // not ours
        {out("other") + ".bmpgrid-partial-x.tmp", 9},  // another output's
    };
    for (const auto& [name, size] : planted) writeFile(dir / ("j/" + name), Bytes(size, 'x'));

    const ToolRun run = runTool({"join", "-q", "p", "j/" + out("joined")}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "bmpgrid: warning: 2 partial files left beside 'j/" + out("joined") +
                           "' by joins that never finished (1234 bytes): 'j/" + planted[1].first + "', 'j/" +
                           planted[0].first + "'; remove them once no other join onto it is running\n");
    EXPECT_EQ(listDir(dir / "j").size(), planted.size() + 1);

    for (std::size_t i = 0; i < 2; ++i) ASSERT_EQ(std::remove((dir / ("j/" + planted[i].first)).c_str()), 0);
    const ToolRun clean = runTool({"join", "-q", "p", "j/" + out("joined")}, dir.path);
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRules, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& p) { return p.param.name; });

#ifndef _WIN32
// A join killed while the joiner writes (its "Placed:" lines fill a pipe
// nobody reads, so it waits with its file open) leaves one file that says
// what it is, and the private folder of links it gave the joiner (the
// pieces of a bottom-up source are renamed there), both of which the next
// join names.
TEST(PartialFiles, AKilledJoinLeavesAFileTheNextJoinNames) {
    ScratchDir dir, temporary;
    const TemporaryFolder useIt(temporary.path);
    writeFile(dir / "src.bmp", makeBmp({240, 240, 24}));
    ASSERT_EQ(runTool({"slice", "-q", "src.bmp", "60", "60", "p"}, dir.path).status, 0);
    makeDir(dir / "j");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = spawnTool({"join", "p", "j/joined.bmp"}, dir.path, [&] {
        if (dup2(out[1], 1) < 0) _exit(127);
        close(out[0]);
        close(out[1]);
    });
    close(out[1]);
    int wstatus = 0;
    for (int pending = 0; pending < 60000;) {
        usleep(2000);
        ASSERT_EQ(ioctl(out[0], FIONREAD, &pending), 0);
        ASSERT_EQ(waitpid(pid, &wstatus, WNOHANG), 0) << "the join ended before its lines filled the pipe";
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    wstatus = waitTool(pid);
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
    close(out[0]);
    const std::vector<std::string> left = listDir(dir / "j");
    ASSERT_EQ(left.size(), 1u);
    const std::string& name = left[0];
    const std::string head = "joined.bmp.bmpgrid-partial-";
    ASSERT_EQ(name.size(), head.size() + 12 + 4) << name;
    EXPECT_EQ(name.substr(0, head.size()), head);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    const std::size_t size = readFile(dir / ("j/" + name)).size();
    const std::vector<std::string> links = listDir(temporary.path);
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links[0].rfind("bmpgrid-pieces-", 0), 0u) << links[0];

    const ToolRun run = runTool({"join", "-q", "p", "j/joined.bmp"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The links lead to the user's pieces: they free no bytes of their own.
    EXPECT_EQ(run.err, "bmpgrid: warning: 1 partial file left beside 'j/joined.bmp' by a join that never finished (" +
                           std::to_string(size) + " bytes): 'j/" + name +
                           "'; remove it once no other join onto it is running\n"
                           "bmpgrid: warning: 1 private folder of bmpgrid runs that never finished is left in '" +
                           temporary.path + "' (0 bytes): '" + (temporary / links[0]) + "'; remove it\n");
    EXPECT_TRUE(fileExists(dir / ("j/" + name)));
    EXPECT_EQ(listDir(temporary.path), links);
}
#endif

// Many pictures at once, as README's "Many pictures at once" runs them: a
// slice and a join of each of eight different pictures, four processes at
// a time, and every joined picture is its source again.
TEST(ManyPictures, SlicesAndJoinsOfDifferentPicturesSideBySide) {
#ifdef _WIN32
    GTEST_SKIP() << "starts the tool as processes with fork";
#else
    ScratchDir dir;
    constexpr int kPictures = 8, kAtOnce = 4;
    const auto picture = [](int i) { return Shape{90 + 13 * i, 70 + 7 * i, i % 2 ? 32 : 24, false, 40, 0, i}; };
    for (int i = 0; i < kPictures; ++i) writeFile(dir / ("src" + std::to_string(i) + ".bmp"), makeBmp(picture(i)));
    // One call per picture; every stage starts kAtOnce processes and waits
    // for them, as xargs -P does.
    const auto runAll = [&](const std::function<std::vector<std::string>(int)>& args) {
        for (int first = 0; first < kPictures; first += kAtOnce) {
            std::vector<pid_t> running;
            for (int i = first; i < first + kAtOnce; ++i)
                running.push_back(spawnTool(args(i), dir.path, [] {
                    const int devNull = open("/dev/null", O_WRONLY);
                    if (devNull < 0 || dup2(devNull, 1) < 0) _exit(127);
                }));
            for (std::size_t k = 0; k < running.size(); ++k) {
                const int wstatus = waitTool(running[k]);
                EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "picture " << first + int(k);
            }
        }
    };
    const auto n = [](int i) { return std::to_string(i); };
    runAll([&](int i) { return std::vector<std::string>{"slice", "src" + n(i) + ".bmp", n(2 + i % 3), n(3), "p" + n(i)}; });
    runAll([&](int i) { return std::vector<std::string>{"join", "p" + n(i), "out" + n(i) + ".bmp"}; });
    for (int i = 0; i < kPictures; ++i) {
        const Shape shape = picture(i);
        const Decoded out = decode(readFile(dir / ("out" + n(i) + ".bmp")));
        ASSERT_EQ(out.width, shape.width) << "picture " << i;
        ASSERT_EQ(out.rows, shape.height) << "picture " << i;
        ASSERT_EQ(out.bitCount, shape.bitCount) << "picture " << i;
        int wrong = 0;
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x)
                for (int ch = 0; ch < shape.bitCount / 8; ++ch)
                    wrong += out.at(x, y, ch) != pixelByte(x, y, ch, i);
        EXPECT_EQ(wrong, 0) << "picture " << i;
    }
#endif
}

}  // namespace
