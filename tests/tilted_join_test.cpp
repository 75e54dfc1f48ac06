// A tilted join end to end, through the exported functions, with the same
// rand() draws under every C runtime: the output file must be the same
// file on every platform. Its hash was recorded once, on x86-64.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/scripted_rand.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

// Slices a generated picture, joins the pieces again with scripted tilts, and compares a 64-bit
// FNV-1a hash of the output with the table's. Each table row drives one run in its own scratch
// folder. The draws have to be scripted before the join, whose captured text and output file are
// then checked.
std::uint64_t fnv1a(const Bytes& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const unsigned char byte : bytes) {
        // XOR before multiply is the FNV-1a order; swapping the two would change the hashes. The
        // product wraps modulo 2^64, as unsigned arithmetic does.
        hash ^= byte;
        hash *= 0x100000001B3u;
    }
    return hash;
}

struct TiltedJoin {
    const char* name;
    Shape source;
    int columns;
    int rows;
    int maxTilt;
    std::vector<int> draws;           // one per piece, row-major
    std::vector<const char*> angles;  // as the placement lines print them
    std::uint64_t outputHash;
};

void PrintTo(const TiltedJoin& c, std::ostream* os) { *os << c.name; }

class FixedDrawJoin : public testing::TestWithParam<TiltedJoin> {};

TEST_P(FixedDrawJoin, GivesTheRecordedFile) {
    const TiltedJoin& tc = GetParam();
    ScratchDir dir;
    writeFile(dir / "src.bmp", makeBmp(tc.source));
    makeDir(dir / "p");
    int sliced = 0;
    capture([&] { sliced = Parvex(wide(dir / "src.bmp").c_str(), tc.columns, tc.rows, wide(dir / "p").c_str()); });
    ASSERT_EQ(sliced, 999);

    std::string why;
    // Stops here on failure, since angles and hash hold only for these draws.
    ASSERT_TRUE(scriptRand(tc.draws, &why)) << why;
    int joined = 0;
    const Printed p = capture([&] {
        joined = BMPJoin(wide(dir / "p/").c_str(), tc.columns, tc.rows, wide(dir / "out.bmp").c_str(), tc.maxTilt);
    });
    ASSERT_EQ(joined, 999) << p.err;
    EXPECT_EQ(scriptedRandCalls(), tc.columns * tc.rows) << "one draw per piece";

    // Each search resumes after the previous match, so the angles must appear in piece order. The
    // leading ") rotated " keeps "0.0" from matching inside "-0.0".
    std::size_t at = 0;
    for (const char* angle : tc.angles) {
        const std::string ending = std::string(") rotated ") + angle + " deg\n";
        const std::size_t found = p.out.find(ending, at);
        ASSERT_NE(found, std::string::npos)
            << "no piece rotated " << angle << " after offset " << at << " in\n" << p.out;
        at = found + ending.size();
    }
    char hash[32];
    const Bytes output = readFile(dir / "out.bmp");
    std::snprintf(hash, sizeof hash, "0x%016" PRIX64, fnv1a(output));
    EXPECT_EQ(fnv1a(output), tc.outputHash) << "output hash " << hash;
}

// The angles fit draw / 32767 * 2 * maxTilt - maxTilt: with 25, draw 9000 gives 13.73 - 25 =
// -11.3, and 16383 falls just below zero, hence "-0.0". The first picture divides evenly into its
// grid, the second does not.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedDrawJoin,
    testing::Values(TiltedJoin{"bottomUp24Bit", {30, 20, 24}, 3, 2, 25, {0, 32767, 16383, 16384, 9000, 25000},
                               {"-25.0", "25.0", "-0.0", "0.0", "-11.3", "13.1"}, 0x713C50EC4EBC55F2u},
                    TiltedJoin{"topDown32Bit", {23, 17, 32, true}, 2, 3, 180, {5461, 27306, 1, 32766, 20000, 12345},
                               {"-120.0", "120.0", "-180.0", "180.0", "39.7", "-44.4"}, 0x361A593DFC721B86u}),
    [](const testing::TestParamInfo<TiltedJoin>& p) { return p.param.name; });

}  // namespace
