// Pictures larger than the memory a process may have: a 600 MB picture is
// sliced, joined straight and joined tilted in child processes limited to
// 160 MiB of address space, as on a small device, and the outputs are the
// ones an unlimited run gives.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#ifndef _WIN32
#include "support/child_run.h"
#endif
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

#ifndef _WIN32

// 14142 x 14142 pixels of 24 bits: rows of 42428 bytes, 600016776 in all.
constexpr int kSide = 14142;
constexpr std::size_t kRowBytes = std::size_t(kSide) * 3;
constexpr std::size_t kStride = (kRowBytes + 3) / 4 * 4;
constexpr rlim_t kLimitBytes = rlim_t(160) << 20;

// 64-bit FNV-1a over bytes fed in any pieces: enough to tell two 600 MB
// files apart without holding either.
struct Hash {
    std::uint64_t value = 1469598103934665603ull;
    void add(const unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

// Row y of the source: no two neighbouring pixels, rows or channels alike.
void sourceRow(int y, unsigned char* row) {
    for (int x = 0; x < kSide; ++x)
        for (int ch = 0; ch < 3; ++ch)
            row[std::size_t(x) * 3 + std::size_t(ch)] =
                static_cast<unsigned char>(x * 7 + y * 13 + ch * 101 + ((x * (y + 1)) >> 5));
}

// Writes the source and returns the hash of its rows as a straight join
// writes them back: the same pixels, the row padding 255.
std::uint64_t writeSource(const std::string& path) {
    Bytes header = makeBmp({1, 1, 24});
    header.resize(54);
    put32(header, 2, std::uint32_t(54 + kStride * kSide));
    put32(header, 18, kSide);
    put32(header, 22, kSide);
    put32(header, 34, std::uint32_t(kStride * kSide));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (!file) return 0;
    std::fwrite(header.data(), 1, header.size(), file);
    std::vector<unsigned char> row(kStride, 0);
    Hash joined;
    for (int y = 0; y < kSide; ++y) {
        sourceRow(y, row.data());
        std::fill(row.begin() + std::ptrdiff_t(kRowBytes), row.end(), 0);
        std::fwrite(row.data(), 1, kStride, file);
        std::fill(row.begin() + std::ptrdiff_t(kRowBytes), row.end(), 255);
        joined.add(row.data(), kStride);
    }
    EXPECT_EQ(std::fclose(file), 0);
    return joined.value;
}

// The hash of a file's bytes from `from` on.
std::uint64_t hashFile(const std::string& path, long from) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (!file) return 0;
    std::fseek(file, from, SEEK_SET);
    std::vector<unsigned char> block(std::size_t(1) << 20);
    Hash hash;
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) hash.add(block.data(), got);
    std::fclose(file);
    return hash.value;
}

bool underASanitizerOrValgrind() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return underValgrind();
#endif
}

#endif

TEST(BoundedMemory, APictureLargerThanTheProcessMaySliceAndJoin) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in a child process (fork)";
#else
    if (underASanitizerOrValgrind())
        GTEST_SKIP() << "sanitizers and valgrind shadow the address space, so the limit means nothing there, "
                        "and 600 MB under valgrind takes many minutes";
    ScratchDir dir;
    const std::uint64_t expectedStraight = writeSource(dir / "src.bmp");
    makeDir(dir / "pieces");
    // Each call in a child whose address space is limited; qemu-user does
    // not apply such a limit to the program it runs, so the child's peak
    // resident size is held to it too.
    const auto limited = [&](const std::function<int()>& call) {
        const ChildRun run = inChild(
            call,
            [] {
                const struct rlimit limit = {kLimitBytes, kLimitBytes};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
            },
            600);
        EXPECT_TRUE(run.finished);
        EXPECT_LE(rlim_t(run.peakKiB) * 1024, kLimitBytes) << "peak resident size " << run.peakKiB << " KiB";
        EXPECT_EQ(run.err, "");
        return run.result;
    };
    EXPECT_EQ(limited([&] { return Parvex(wide(dir / "src.bmp").c_str(), 16, 16, wide(dir / "pieces").c_str()); }),
              999);
    std::remove((dir / "src.bmp").c_str());
    EXPECT_EQ(limited([&] {
                  return BMPJoin(wide(dir / "pieces/").c_str(), 16, 16, wide(dir / "straight.bmp").c_str(), 0);
              }),
              999);
    EXPECT_EQ(hashFile(dir / "straight.bmp", 54), expectedStraight) << "the straight join gives the source back";
    std::remove((dir / "straight.bmp").c_str());
    EXPECT_EQ(limited([&] {
                  std::srand(2026);
                  return BMPJoin(wide(dir / "pieces/").c_str(), 16, 16, wide(dir / "tilted.bmp").c_str(), 10);
              }),
              999);
    // The pixels of the same join made with the canvas held whole, without
    // a limit, on x86-64 (the tilt rounds the same on every target, and
    // glibc's rand() is the same on every Linux).
    EXPECT_EQ(hashFile(dir / "tilted.bmp", 54), 13344204243241748112ull);
#endif
}

TEST(BoundedMemory, APictureLargerThanTheProcessMayJoinsTiltedOnCoarseGrids) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in a child process (fork)";
#else
    if (underASanitizerOrValgrind())
        GTEST_SKIP() << "sanitizers and valgrind shadow the address space, so the limit means nothing there, "
                        "and 600 MB under valgrind takes many minutes";
    ScratchDir dir;
    writeSource(dir / "src.bmp");
    // A turned row of a piece samples about sin 10 degrees of its width in
    // rows: the fewer and wider the pieces, the more of a piece a band
    // needs, up to a sixth of the picture at 1 x 1. The hashes are those of
    // the same joins made without a limit, holding every piece whole, on
    // x86-64.
    struct Coarse {
        int columns, rows;
        std::uint64_t hash;
    };
    for (const Coarse& grid : {Coarse{4, 3, 3926399024078715020ull}, Coarse{8, 6, 8959253716634778772ull},
                               Coarse{1, 1, 258963105875798ull}}) {
        SCOPED_TRACE(std::to_string(grid.columns) + " x " + std::to_string(grid.rows));
        const std::string pieces = dir / ("pieces" + std::to_string(grid.columns) + "x" + std::to_string(grid.rows));
        makeDir(pieces);
        int sliced = 0;
        capture([&] { sliced = Parvex(wide(dir / "src.bmp").c_str(), grid.columns, grid.rows, wide(pieces).c_str()); });
        ASSERT_EQ(sliced, 999);
        const ChildRun run = inChild(
            [&] {
                std::srand(2026);
                return BMPJoin(wide(pieces + "/").c_str(), grid.columns, grid.rows, wide(dir / "tilted.bmp").c_str(),
                               10);
            },
            [] {
                const struct rlimit limit = {kLimitBytes, kLimitBytes};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
            },
            600);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.result, 999);
        EXPECT_EQ(run.err, "");
        EXPECT_LE(rlim_t(run.peakKiB) * 1024, kLimitBytes) << "peak resident size " << run.peakKiB << " KiB";
        EXPECT_EQ(hashFile(dir / "tilted.bmp", 54), grid.hash);
        std::remove((dir / "tilted.bmp").c_str());
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
                std::remove((pieces + "/piece_" + std::to_string(r) + "_" + std::to_string(c) + ".bmp").c_str());
    }
#endif
}

TEST(BoundedMemory, ATiltedJoinShortOfMemorySaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (setrlimit) in a child process (fork)";
#else
    if (underASanitizerOrValgrind()) GTEST_SKIP() << "sanitizers and valgrind shadow the address space";
    // A 2000 x 2000 piece (12 MB) turned by 60 degrees or more, where every
    // band samples rows from the whole piece, in a process that may have
    // a few MiB more than it has: its bands (1 MiB) fit, its rows do not.
    ScratchDir dir;
    writeFile(dir / "piece_0_0.bmp", makeBmp({2000, 2000, 24}));
    unsigned seed = 1;
    const auto angleOf = [](unsigned s) {
        std::srand(s);
        const int u = int(unsigned(std::rand()) / ((unsigned(RAND_MAX) + 1u) / 32768u));
        return ((u * 3.051850947599719e-05) * 2.0 - 1.0) * 90;
    };
    while (std::abs(angleOf(seed)) < 60) ++seed;
    constexpr long kMoreBytes = 6L << 20;
    constexpr int kNoLimit = -7;
    const ChildRun run = inChild(
        [&] {
            // An emulator that does not apply the limit lets this through.
            void* probe = std::malloc(std::size_t(64) << 20);
            if (probe) {
                std::free(probe);
                return kNoLimit;
            }
            std::srand(seed);
            return BMPJoin(wide(dir.path + "/").c_str(), 1, 1, wide("/dev/null").c_str(), 90);
        },
        [] {
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            long pages = 0;
            if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(124);
            std::fclose(statm);
            const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(kMoreBytes);
            const struct rlimit limit = {bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        });
    ASSERT_TRUE(run.finished) << run.err;
    if (run.result == kNoLimit) GTEST_SKIP() << "the address-space limit does not hold here";
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "Error: out of memory\n");
#endif
}

}  // namespace
