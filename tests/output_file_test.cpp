// Replacing a written file by rename: temporary names no one can plant and
// that always fit, a link at a piece's name replaced instead of followed, a
// joined output's links checked before they are followed, what is written
// in place opened as what was looked at, and partial files locked while
// they are written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include <gtest/gtest.h>

#include "mosarel.h"
#include "output_file.h"
#include "support/bmp_fixture.h"
#ifndef _WIN32
#include "support/child_run.h"
#endif
#include "support/test_env.h"

namespace {

using namespace fixture;
using bmpgrid::LinkRule;
using bmpgrid::OutputFile;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', '!'};

// Writes `bytes` through a file opened by openReplacement(): 0 when it was
// opened and finished, 1 when it could not be opened, 2 when finishing
// failed.
int writeReplacing(const std::string& path, LinkRule links, const Bytes& bytes) {
    OutputFile output;
    if (!bmpgrid::openReplacement(path.c_str(), links, &output)) return 1;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), output.stream.get()) == bytes.size();
    return bmpgrid::finishOutput(&output, written) ? 0 : 2;
}

TEST(Replacement, PutsTheNewBytesInPlaceAndLeavesNothingBeside) {
    for (const LinkRule links : {LinkRule::followLink, LinkRule::replaceLink}) {
        ScratchDir dir;
        writeFile(dir / "out.bmp", kOld);
        EXPECT_EQ(writeReplacing(dir / "out.bmp", links, kNew), 0);
        EXPECT_EQ(readFile(dir / "out.bmp"), kNew);
        EXPECT_EQ(writeReplacing(dir / "new.bmp", links, kNew), 0);
        EXPECT_EQ(readFile(dir / "new.bmp"), kNew);
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"new.bmp", "out.bmp"}));
    }
}

TEST(TemporaryNames, AreDistinctAndBesideTheTargetAndGoWhenAbandoned) {
    ScratchDir dir;
    const std::string target = dir / "out.bmp";
    writeFile(target, kOld);
    std::vector<OutputFile> open(20);
    std::vector<std::string> names;
    for (OutputFile& output : open) {
        ASSERT_TRUE(bmpgrid::openReplacement(target.c_str(), LinkRule::replaceLink, &output));
        EXPECT_EQ(output.temporary.rfind(dir.path, 0), 0u) << output.temporary;
        names.push_back(output.temporary);
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "two opens drew the same name";
    EXPECT_EQ(listDir(dir.path).size(), 21u);
    for (OutputFile& output : open) EXPECT_FALSE(bmpgrid::finishOutput(&output, false));
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(readFile(target), kOld);
}

#ifndef _WIN32

int joinCall(const std::string& prefix, const std::string& output) {
    return BMPJoin(wide(prefix).c_str(), 1, 1, wide(output).c_str(), 0);
}

// 54 header bytes and 3 rows of 12 bytes.
constexpr std::size_t kJoinedSize = 54u + 12u * 3u;

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string linkText(const std::string& path) {
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

// Runs `call` in a child process as a user who may not create files in a
// folder without write permission (nobody, when the tests run as root) and
// returns its exit status, or -1 when it did not end normally.
int asUnprivileged(const std::function<int()>& call) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(124);
        _exit(call());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TemporaryNames, PlantedNamesNeverMakeAJoinWriteInPlace) {
    // Names of the pattern that once was used, <output>.<pid>-<n>.tmp, for
    // this process: a join that fell back to writing in place would change
    // the old file, which a second name keeps in sight.
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({3, 3, 24}));
    const std::string output = dir / "out.bmp";
    writeFile(output, kOld);
    ASSERT_EQ(link(output.c_str(), (dir / "kept").c_str()), 0);
    for (int n = 0; n < 200; ++n)
        writeFile(output + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp", kOld);
    int result = 0;
    const Printed p = capture([&] { result = joinCall(dir.path + "/", output); });
    ASSERT_EQ(result, 999) << p.err;
    EXPECT_EQ(readFile(output).size(), kJoinedSize);
    EXPECT_EQ(readFile(dir / "kept"), kOld) << "the output was written in place";
    EXPECT_EQ(listDir(dir.path).size(), 203u);  // the piece, out.bmp, kept and the planted names
}

// A symbolic link planted at a piece's name, leading to `leadsTo` (made
// relative to the scratch folder when it does not start with '/').
struct PlantedLink {
    const char* name;
    std::string leadsTo;
    bool targetExists;  // else the link leads to nothing
};

void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.name; }

class PieceLinks : public testing::TestWithParam<PlantedLink> {
protected:
    void SetUp() override {
        makeDir(dir / "pieces");
        makeDir(dir / "elsewhere");
        if (GetParam().targetExists && GetParam().leadsTo[0] != '/') writeFile(target(), kOld);
        ASSERT_EQ(symlink(target().c_str(), piece().c_str()), 0);
    }
    std::string piece() const { return dir / "pieces/piece_0_0.bmp"; }
    std::string target() const {
        const std::string& to = GetParam().leadsTo;
        return to[0] == '/' ? to : to == "self" ? piece() : dir / to;
    }
    // What is left where the link led: the old bytes, or still nothing.
    void expectTargetUntouched() const {
        if (GetParam().leadsTo[0] == '/') {
            struct stat st;
            ASSERT_EQ(stat(target().c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << target() << " is no longer a device";
        } else if (GetParam().targetExists) {
            EXPECT_EQ(readFile(target()), kOld);
        }
        EXPECT_EQ(listDir(dir / "elsewhere"), GetParam().targetExists && GetParam().leadsTo[0] != '/'
                                                  ? std::vector<std::string>{"real.bmp"}
                                                  : std::vector<std::string>{});
    }
    ScratchDir dir;
};

TEST_P(PieceLinks, AreReplacedAndWhatTheyLedToIsUntouched) {
    EXPECT_EQ(writeReplacing(piece(), LinkRule::replaceLink, kNew), 0);
    ASSERT_FALSE(isLink(piece()));  // else reading it could read a device without end
    EXPECT_EQ(readFile(piece()), kNew);
    EXPECT_EQ(listDir(dir / "pieces"), std::vector<std::string>{"piece_0_0.bmp"});
    expectTargetUntouched();
}

TEST_P(PieceLinks, StayAsTheyWereWhenTheWriteIsAbandoned) {
    OutputFile output;
    ASSERT_TRUE(bmpgrid::openReplacement(piece().c_str(), LinkRule::replaceLink, &output));
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), output.stream.get()), kNew.size());
    EXPECT_FALSE(bmpgrid::finishOutput(&output, false));
    EXPECT_TRUE(isLink(piece()));
    EXPECT_EQ(linkText(piece()), target());
    EXPECT_EQ(listDir(dir / "pieces"), std::vector<std::string>{"piece_0_0.bmp"});
    expectTargetUntouched();
}

TEST_P(PieceLinks, AreNeverFollowedWhenNoTemporaryFileCanBeMade) {
    // The folder takes no new file from the user who slices.
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chown((dir / "pieces").c_str(), 65534, 65534), 0);
        ASSERT_EQ(lchown(piece().c_str(), 65534, 65534), 0);
        // Where the link leads, the slicing user may write: following it
        // would show.
        if (GetParam().targetExists && GetParam().leadsTo[0] != '/') {
            ASSERT_EQ(chmod(target().c_str(), 0666), 0);
        }
        ASSERT_EQ(chmod((dir / "elsewhere").c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod((dir / "pieces").c_str(), 0555), 0);
    const int status = asUnprivileged([&] { return writeReplacing(piece(), LinkRule::replaceLink, kNew); });
    ASSERT_EQ(chmod((dir / "pieces").c_str(), 0755), 0);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(isLink(piece()));
    expectTargetUntouched();
}

INSTANTIATE_TEST_SUITE_P(Planted, PieceLinks,
                         testing::Values(PlantedLink{"toAFile", "elsewhere/real.bmp", true},
                                         PlantedLink{"toAMissingFile", "elsewhere/new.bmp", false},
                                         PlantedLink{"intoAMissingFolder", "missing/new.bmp", false},
                                         PlantedLink{"toItself", "self", false},
                                         PlantedLink{"toAFullDevice", "/dev/full", true}),
                         [](const testing::TestParamInfo<PlantedLink>& p) { return p.param.name; });

TEST(PieceFiles, WithoutRoomForATemporaryFileAreWrittenInPlaceOrRefused) {
    // A regular piece that the user may write is written in place, as
    // pieces always were; a missing one cannot be created.
    ScratchDir dir;
    makeDir(dir / "pieces");
    writeFile(dir / "pieces/piece_0_0.bmp", kOld);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chown((dir / "pieces").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((dir / "pieces/piece_0_0.bmp").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod((dir / "pieces").c_str(), 0555), 0);
    const int existing = asUnprivileged([&] {
        return writeReplacing(dir / "pieces/piece_0_0.bmp", LinkRule::replaceLink, kNew);
    });
    const int missing = asUnprivileged([&] {
        return writeReplacing(dir / "pieces/piece_0_1.bmp", LinkRule::replaceLink, kNew);
    });
    ASSERT_EQ(chmod((dir / "pieces").c_str(), 0755), 0);
    EXPECT_EQ(existing, 0);
    EXPECT_EQ(readFile(dir / "pieces/piece_0_0.bmp"), kNew);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(listDir(dir / "pieces"), std::vector<std::string>{"piece_0_0.bmp"});
}

TEST(PieceFiles, ReplacedOnesKeepTheirPermissionsAndHardLinksKeepTheOldBytes) {
    ScratchDir dir;
    const std::string piece = dir / "piece_0_0.bmp";
    writeFile(piece, kOld);
    ASSERT_EQ(chmod(piece.c_str(), 0604), 0);
    ASSERT_EQ(link(piece.c_str(), (dir / "other").c_str()), 0);
    EXPECT_EQ(writeReplacing(piece, LinkRule::replaceLink, kNew), 0);
    EXPECT_EQ(readFile(piece), kNew);
    EXPECT_EQ(readFile(dir / "other"), kOld);
    struct stat st;
    ASSERT_EQ(stat(piece.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0604));
}

// A joined output that is a link in a folder of the given mode and owner,
// made by `linkOwner`, optionally reached through a link of the caller's
// own in another folder.
struct SharedFolderLink {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;  // 0: the caller, root
    bool throughOwnLink;
    bool targetExists;
    bool followed;
};

void PrintTo(const SharedFolderLink& c, std::ostream* os) { *os << c.name; }

class JoinOutputLinks : public testing::TestWithParam<SharedFolderLink> {};

TEST_P(JoinOutputLinks, InStickyFoldersAreFollowedOnlyForTheirOwners) {
    // The system's own protection (fs.protected_symlinks) does not see a
    // link the joiner resolves itself, so the joiner applies the same rule
    // whatever that setting.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another owner (lchown)";
    const SharedFolderLink& tc = GetParam();
    ScratchDir dir;
    makeDir(dir / "pieces");
    makeDir(dir / "shared");
    makeDir(dir / "elsewhere");
    writeFile(dir / "pieces/piece_0_0.bmp", makeBmp({3, 3, 24}));
    const std::string target = dir / "elsewhere/real.bmp";
    if (tc.targetExists) writeFile(target, kOld);
    const std::string planted = dir / "shared/out.bmp";
    ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), tc.linkOwner, tc.linkOwner), 0);
    ASSERT_EQ(chown((dir / "shared").c_str(), tc.folderOwner, tc.folderOwner), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), tc.folderMode), 0);
    std::string output = planted;
    if (tc.throughOwnLink) {
        output = dir / "mine.bmp";
        ASSERT_EQ(symlink(planted.c_str(), output.c_str()), 0);
    }
    int result = 0;
    const Printed p = capture([&] { result = joinCall(dir / "pieces/", output); });
    EXPECT_TRUE(isLink(planted));
    if (tc.followed) {
        EXPECT_EQ(result, 999) << p.err;
        EXPECT_EQ(readFile(target).size(), kJoinedSize);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(p.err, "");  // as for any output that cannot be created
        if (tc.targetExists) {
            EXPECT_EQ(readFile(target), kOld);
        }
        EXPECT_EQ(listDir(dir / "elsewhere"),
                  tc.targetExists ? std::vector<std::string>{"real.bmp"} : std::vector<std::string>{});
    }
    EXPECT_EQ(listDir(dir / "shared"), std::vector<std::string>{"out.bmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, JoinOutputLinks,
    testing::Values(SharedFolderLink{"callersOwn", 01777, 0, 0, false, true, true},
                    SharedFolderLink{"folderOwners", 01777, 23456, 23456, false, true, true},
                    SharedFolderLink{"othersToAFile", 01777, 0, 12345, false, true, false},
                    SharedFolderLink{"othersToNothingYet", 01777, 0, 12345, false, false, false},
                    SharedFolderLink{"othersInAnotherUsersFolder", 01777, 23456, 12345, false, true, false},
                    SharedFolderLink{"othersReachedThroughOwnLink", 01777, 0, 12345, true, true, false},
                    SharedFolderLink{"othersInAFolderWithoutStickyBit", 0777, 0, 12345, false, true, true},
                    SharedFolderLink{"othersInAStickyFolderOnlyItsOwnerWrites", 01755, 0, 12345, false, true,
                                     true}),
    [](const testing::TestParamInfo<SharedFolderLink>& p) { return p.param.name; });

// An output whose links lead nowhere usable, and what the join says.
struct BrokenWay {
    const char* name;
    std::function<std::string(const ScratchDir&)> make;  // returns the output path
    int errorNumber;                                     // 0: the join works
};

void PrintTo(const BrokenWay& c, std::ostream* os) { *os << c.name; }

class JoinOutputWays : public testing::TestWithParam<BrokenWay> {};

TEST_P(JoinOutputWays, LinksThatLeadNowhereFailBeforeTheWork) {
    const BrokenWay& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({3, 3, 24}));
    const std::string output = tc.make(dir);
    int result = 0;
    const Printed p = capture([&] { result = joinCall(dir.path + "/", output); });
    if (tc.errorNumber == 0) {
        EXPECT_EQ(result, 999) << p.err;
        EXPECT_EQ(readFile(output).size(), kJoinedSize);
        EXPECT_TRUE(isLink(output));
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(p.err, "Error: cannot create '" + output + "': " + std::strerror(tc.errorNumber) + "\n");
    EXPECT_EQ(p.out, "") << "the check comes before the work";
}

std::string linked(const ScratchDir& d, const std::string& from, const std::string& to) {
    EXPECT_EQ(symlink(to.c_str(), (d / from).c_str()), 0);
    return d / from;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, JoinOutputWays,
    testing::Values(
        BrokenWay{"linkIntoAMissingFolder",
                  [](const ScratchDir& d) { return linked(d, "out.bmp", d / "missing/out.bmp"); }, ENOENT},
        BrokenWay{"relativeLinkIntoAMissingFolder",
                  [](const ScratchDir& d) { return linked(d, "out.bmp", "missing/out.bmp"); }, ENOENT},
        BrokenWay{"folderLinkToNothing",
                  [](const ScratchDir& d) {
                      linked(d, "folder", d / "missing");
                      return d / "folder/out.bmp";
                  },
                  ENOENT},
        BrokenWay{"linkLoop",
                  [](const ScratchDir& d) {
                      linked(d, "a.bmp", d / "b.bmp");
                      return linked(d, "b.bmp", d / "a.bmp");
                  },
                  ELOOP},
        BrokenWay{"linkToItself", [](const ScratchDir& d) { return linked(d, "out.bmp", d / "out.bmp"); }, ELOOP},
        BrokenWay{"linkToAFileNotThereYet",
                  [](const ScratchDir& d) { return linked(d, "out.bmp", d / "new.bmp"); }, 0}),
    [](const testing::TestParamInfo<BrokenWay>& p) { return p.param.name; });


// A name of 250 bytes, valid up to 255, leaves too little room for the
// partial mark, a random part and ".tmp" after it: the part taken from the
// name is cut, and the output is still replaced by rename, never written
// in place (which a kill or a full disk would leave half written).
TEST(TemporaryNames, FitBesideTheLongestNames) {
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({3, 3, 24}));
    for (const std::size_t length : {222u, 223u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        const std::string output = dir / name;
        writeFile(output, kOld);
        ASSERT_EQ(link(output.c_str(), (dir / "kept").c_str()), 0);
        int result = 0;
        const Printed p = capture([&] { result = joinCall(dir.path + "/", output); });
        ASSERT_EQ(result, 999) << length << ": " << p.err;
        EXPECT_EQ(readFile(output).size(), kJoinedSize) << length;
        EXPECT_EQ(readFile(dir / "kept"), kOld) << length << " bytes: the output was written in place";
        EXPECT_EQ(listDir(dir.path), (std::vector<std::string>{"kept", name, "piece_0_0.bmp"}));

        // The name it writes to while it works, with its folder.
        OutputFile open;
        ASSERT_TRUE(bmpgrid::openReplacement(output.c_str(), LinkRule::followLink, &open)) << length;
        const std::string partial = open.temporary.substr(dir.path.size() + 1);
        EXPECT_EQ(open.temporary.substr(0, dir.path.size() + 1), dir.path + "/");
        EXPECT_LE(partial.size(), 255u);
        EXPECT_EQ(partial.substr(0, std::min<std::size_t>(length, 222)), name.substr(0, 222));
        EXPECT_EQ(partial.substr(std::min<std::size_t>(length, 222), 17), ".bmpgrid-partial-");
        EXPECT_EQ(partial.rfind(bmpgrid::partialStem(output).substr(dir.path.size() + 1), 0), 0u);
        EXPECT_FALSE(bmpgrid::finishOutput(&open, false));
        ASSERT_EQ(std::remove(output.c_str()), 0);
        ASSERT_EQ(std::remove((dir / "kept").c_str()), 0);
    }
}

TEST(TemporaryNames, AreCutAtTheStartOfACharacter) {
    // 221 bytes of 'a' and then a two-byte character across the cut.
    const std::string name = std::string(221, 'a') + "\xc3\xa9" + std::string(20, 'b') + ".bmp";
    EXPECT_EQ(bmpgrid::partialStem("d/" + name), "d/" + std::string(221, 'a') + ".bmpgrid-partial-");
    EXPECT_EQ(bmpgrid::partialStem("short.bmp"), "short.bmp.bmpgrid-partial-");
}

// Whoever else opens a partial file while it is being written finds it
// locked; once it is finished or abandoned, nothing holds it.
TEST(PartialFiles, AreLockedWhileTheyAreWritten) {
    ScratchDir dir;
    for (const LinkRule links : {LinkRule::followLink, LinkRule::replaceLink}) {
        OutputFile output;
        ASSERT_TRUE(bmpgrid::openReplacement((dir / "out.bmp").c_str(), links, &output));
        const int other = open(output.temporary.c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0) << "no lock on the partial file being written";
        EXPECT_EQ(errno, EWOULDBLOCK);
        ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), output.stream.get()), kNew.size());
        EXPECT_TRUE(bmpgrid::finishOutput(&output, true));
        EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0) << "still locked once renamed into place";
        close(other);
        EXPECT_EQ(readFile(dir / "out.bmp"), kNew);
    }
}

// Another user in a sticky folder everyone may write (as /tmp is) swaps
// the output's name, over and over, between something that is no regular
// file (which a join writes in place) and a link of theirs to a file only
// root may read. A join must never write through the link: refused when it
// sees the link, it must not find it later at the open either.
class SwappedOutput : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to own a link as another user (lchown)";
        // It runs one thread at a time: the swaps would take minutes.
        if (underValgrind()) GTEST_SKIP() << "a race of two threads, under valgrind";
        writeFile(dir / "piece_0_0.bmp", makeBmp({3, 3, 24}));
        makeDir(dir / "private");
        writeFile(victim(), kOld);
        ASSERT_EQ(chmod(victim().c_str(), 0600), 0);
        makeDir(dir / "shared");
        ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
        ASSERT_EQ(symlink(victim().c_str(), (dir / "shared/decoy").c_str()), 0);
        ASSERT_EQ(lchown((dir / "shared/decoy").c_str(), 12345, 12345), 0);
    }
    void TearDown() override { stop(); }
    std::string victim() const { return dir / "private/victim.bmp"; }
    std::string output() const { return dir / "shared/out.bmp"; }
    // Puts a socket of the other user's at the output's name.
    void plantSocket() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(output().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, output().c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
        ASSERT_EQ(lchown(output().c_str(), 12345, 12345), 0);
    }
    void startSwapping() {
        swapper = std::thread([this] {
            while (!stopping.load()) {
                renameat2(AT_FDCWD, output().c_str(), AT_FDCWD, (dir / "shared/decoy").c_str(), RENAME_EXCHANGE);
                ++swaps;
            }
        });
    }
    void stop() {
        stopping = true;
        if (swapper.joinable()) swapper.join();
    }
    ScratchDir dir;
    std::thread swapper;
    std::atomic<bool> stopping{false};
    std::atomic<long> swaps{0};
};

TEST_F(SwappedOutput, NeverLetsAJoinWriteThroughALinkPutThereAfterItLooked) {
    plantSocket();
    startSwapping();
    int written = 0;
    for (int round = 0; round < 300; ++round) {
        int result = 0;
        capture([&] { result = joinCall(dir.path + "/", output()); });
        written += result == 999;
        struct stat st;
        ASSERT_EQ(stat(victim().c_str(), &st), 0);
        ASSERT_EQ(readFile(victim()), kOld) << "round " << round << ": the join wrote through the planted link";
    }
    stop();
    EXPECT_GT(swaps.load(), 300) << "the names were hardly swapped";
    EXPECT_EQ(written, 0) << "neither a socket nor another user's link takes a picture";
}

TEST_F(SwappedOutput, NeverLetsAFileSwappedInBeWrittenInPlace) {
    // What is written in place must be the very file that was looked at:
    // here a hard link to a file of root's own (which the system allows
    // where its protection of such links is off) is at the name of the
    // socket when the join opens it. A join that sees the hard link itself
    // replaces the name by rename, which leaves the file alone, so the
    // names are set anew for every round.
    ASSERT_EQ(unlink((dir / "shared/decoy").c_str()), 0);
    if (link(victim().c_str(), (dir / "shared/decoy").c_str()) != 0) GTEST_SKIP() << "no hard link: " << std::strerror(errno);
    for (int round = 0; round < 300; ++round) {
        unlink(output().c_str());
        unlink((dir / "shared/decoy").c_str());
        plantSocket();
        ASSERT_EQ(link(victim().c_str(), (dir / "shared/decoy").c_str()), 0);
        stopping = false;
        startSwapping();
        capture([&] { joinCall(dir.path + "/", output()); });
        stop();
        ASSERT_EQ(readFile(victim()), kOld) << "round " << round << ": another file was written in place";
    }
}
#endif

}  // namespace
