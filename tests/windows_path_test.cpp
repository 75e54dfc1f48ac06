// Paths on Windows go through the ANSI code page. A path with a character
// that the code page lacks must be refused on every argument, never turned
// into a look-alike: with best fit U+0100 would become 'A' and a join would
// write best_A_out.bmp, another file than the one asked for.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

// Characters that cp1252 lacks. `lookalike` is what best fit makes of the
// character, and so the file a wrong conversion would reach; where the
// conversion gives the default character '?', which no Windows file name
// may hold, it is a stand-in that only shows that nothing else was touched.
// An unpaired surrogate is no character at all.
struct Foreign {
    const char* name;
    WideString text;
    std::string lookalike;
};

void PrintTo(const Foreign& c, std::ostream* os) { *os << c.name; }

class CodePageRefusal : public testing::TestWithParam<Foreign> {
protected:
    void SetUp() override {
        if (GetACP() != 1252) GTEST_SKIP() << "the cases are chosen for code page 1252, the ANSI code page here is "
                                           << GetACP();
    }
};

struct Called {
    int result;
    Printed printed;
};

TEST_P(CodePageRefusal, SourceIsRefusedSilently) {
    const Foreign& tc = GetParam();
    ScratchDir dir;
    InDirectory here(dir.path);
    writeFile("best_" + tc.lookalike + ".bmp", makeBmp({4, 4, 24}));
    makeDir("out");
    Called c{};
    const WideString source = wide("best_") + tc.text + wide(".bmp");
    c.printed = capture([&] { c.result = Parvex(source.c_str(), 1, 1, wide("out").c_str()); });
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.printed.err, "");
    EXPECT_EQ(c.printed.out, "");
    EXPECT_TRUE(listDir("out").empty()) << "the look-alike source was sliced";
}

TEST_P(CodePageRefusal, OutputDirectoryIsRefused) {
    const Foreign& tc = GetParam();
    ScratchDir dir;
    InDirectory here(dir.path);
    writeFile("src.bmp", makeBmp({4, 4, 24}));
    makeDir("best_" + tc.lookalike);
    Called c{};
    const WideString folder = wide("best_") + tc.text;
    c.printed = capture([&] { c.result = Parvex(wide("src.bmp").c_str(), 1, 1, folder.c_str()); });
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.printed.err, "Error: output directory is not a valid path\n");
    EXPECT_TRUE(listDir("best_" + tc.lookalike).empty()) << "pieces went into the look-alike folder";
    EXPECT_EQ(listDir("."), (std::vector<std::string>{"best_" + tc.lookalike, "src.bmp"}));
}

TEST_P(CodePageRefusal, PieceDirectoryIsRefused) {
    const Foreign& tc = GetParam();
    ScratchDir dir;
    InDirectory here(dir.path);
    makeDir("best_" + tc.lookalike);
    writeFile("best_" + tc.lookalike + "/piece_0_0.bmp", makeBmp({4, 4, 24}));
    Called c{};
    c.printed = capture([&] {
        c.result = BMPJoin((wide("best_") + tc.text + wide("/")).c_str(), 1, 1, wide("out.bmp").c_str(), 0);
    });
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.printed.err, "Error: piece directory is not a valid path\n");
    EXPECT_EQ(c.printed.out, "");
    EXPECT_FALSE(fileExists("out.bmp"));
}

TEST_P(CodePageRefusal, OutputIsRefusedSilently) {
    const Foreign& tc = GetParam();
    ScratchDir dir;
    InDirectory here(dir.path);
    writeFile("piece_0_0.bmp", makeBmp({4, 4, 24}));
    Called c{};
    c.printed = capture([&] {
        c.result = BMPJoin(wide("").c_str(), 1, 1, (wide("best_") + tc.text + wide("_out.bmp")).c_str(), 0);
    });
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.printed.err, "");
    EXPECT_EQ(listDir("."), std::vector<std::string>{"piece_0_0.bmp"}) << "a look-alike output was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cp1252, CodePageRefusal,
    testing::Values(Foreign{"latinAWithMacron", WideString(1, bmpgrid_wchar_t(0x0100)), "A"},
                    Foreign{"greekDelta", WideString(1, bmpgrid_wchar_t(0x0394)), "x"},
                    Foreign{"cjk", WideString(1, bmpgrid_wchar_t(0x4E2D)), "x"},
                    Foreign{"unpairedSurrogate", WideString(1, bmpgrid_wchar_t(0xD800)), "x"}),
    [](const testing::TestParamInfo<Foreign>& p) { return p.param.name; });

TEST(CodePagePaths, LettersOfTheCodePageWorkOnEveryArgument) {
    if (GetACP() != 1252) GTEST_SKIP() << "the letters are chosen for code page 1252";
    // e acute, u diaeresis and the euro sign (0x80 in cp1252, far from its
    // UTF-16 value 0x20AC).
    const std::string source = "caf\xc3\xa9.bmp";
    const std::string folder = "\xc3\x9c" "ber\xe2\x82\xac";
    const std::string output = "r\xc3\xa9sum\xc3\xa9.bmp";
    ScratchDir dir;
    InDirectory here(dir.path);
    writeFile(source, makeBmp({6, 4, 32}));
    makeDir(folder);
    int sliced = 0, joined = 0;
    const Printed s = capture([&] { sliced = Parvex(wide(source).c_str(), 2, 2, wide(folder).c_str()); });
    ASSERT_EQ(sliced, 999) << s.err;
    EXPECT_EQ(listDir(folder).size(), 4u);
    const Printed j = capture([&] { joined = BMPJoin(wide(folder + "/").c_str(), 2, 2, wide(output).c_str(), 0); });
    ASSERT_EQ(joined, 999) << j.err;
    EXPECT_EQ(listDir("."), (std::vector<std::string>{source, output, folder}));  // in byte order
    const Decoded d = decode(readFile(output));
    EXPECT_EQ(d.width, 6);
    EXPECT_EQ(d.rows, 4);
}

}  // namespace
