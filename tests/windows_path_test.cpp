// Paths on Windows go through the ANSI code page. A path with a character
// that the code page lacks must be refused on every argument, never turned
// into a look-alike: with best fit U+0100 would become 'A' and a join would
// write best_A_out.bmp, another file than the one asked for.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"
#include "system_path_win32.h"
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

// Long paths. The C runtime's fopen() opens a file by a path as long as the
// system's wide calls take (under wine, any); the ANSI calls stop at
// MAX_PATH (260). A source and a piece folder far past that must still be
// read, and an output there written through its temporary file, never in
// place.

std::wstring systemWide(const std::string& path) {
    const WideString w = wide(path);
    return std::wstring(w.begin(), w.end());
}

// Every entry of a folder, sorted, through the system's own listing: the
// C runtime's (and so std::filesystem's) lists the current folder instead
// of one whose path passes MAX_PATH.
std::vector<std::string> listLongDir(const std::string& path) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(systemWide(path + "/*").c_str(), &entry);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        char name[MAX_PATH * 3];
        if (WideCharToMultiByte(CP_UTF8, 0, entry.cFileName, -1, name, sizeof name, nullptr, nullptr) == 0) continue;
        if (std::string(name) != "." && std::string(name) != "..") names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// A folder in `base` (which exists) whose path is exactly `length` bytes,
// made of names of at most 200 bytes (a file system takes 255). It is
// removed with the files in it by the system's own calls, since
// ScratchDir's removal goes through the C runtime's listing.
struct LongFolder {
    LongFolder(const std::string& base, std::size_t length) : path(base) {
        while (path.size() < length) {
            const std::size_t room = length - path.size() - 1;  // after the slash
            std::size_t part = std::min<std::size_t>(room, 200);
            if (room - part == 1) --part;  // leave no name of 0 bytes for the end
            path += "/" + std::string(part, 'd');
            if (!CreateDirectoryW(systemWide(path).c_str(), nullptr))
                throw std::runtime_error("cannot create a long folder, error " + std::to_string(GetLastError()));
            made.push_back(path);
        }
    }
    ~LongFolder() {
        for (const std::string& name : listLongDir(path)) DeleteFileW(systemWide(path + "/" + name).c_str());
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder) RemoveDirectoryW(systemWide(*folder).c_str());
    }
    LongFolder(const LongFolder&) = delete;
    LongFolder& operator=(const LongFolder&) = delete;
    std::string path;
    std::vector<std::string> made;
};

// The picture joined from the pieces is the one that was sliced.
void expectSourcePixels(const std::string& joined, const Shape& shape) {
    const Decoded d = decode(readFile(joined));
    ASSERT_EQ(d.width, shape.width);
    ASSERT_EQ(d.rows, shape.height);
    int wrong = 0;
    for (int y = 0; y < d.rows; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int ch = 0; ch < 3; ++ch) wrong += d.at(x, y, ch) != pixelByte(x, y, ch);
    EXPECT_EQ(wrong, 0) << "bytes that differ from the source";
}

const Shape kLongPathPicture{6, 4, 24};

TEST(LongPaths, ASourcePathOf1500BytesIsSliced) {
    ScratchDir dir;
    const LongFolder folder(dir.path, 1500 - 8);
    const std::string source = folder.path + "/src.bmp";
    ASSERT_EQ(source.size(), 1500u);
    writeFile(source, makeBmp(kLongPathPicture));
    makeDir(dir / "out");
    int sliced = 0, joined = 0;
    const Printed s = capture([&] { sliced = Parvex(wide(source).c_str(), 2, 2, wide(dir / "out").c_str()); });
    ASSERT_EQ(sliced, 999) << s.err;
    EXPECT_EQ(listDir(dir / "out").size(), 4u);
    const Printed j = capture(
        [&] { joined = BMPJoin(wide(dir / "out/").c_str(), 2, 2, wide(dir / "joined.bmp").c_str(), 0); });
    ASSERT_EQ(joined, 999) << j.err;
    expectSourcePixels(dir / "joined.bmp", kLongPathPicture);
}

// A relative prefix, so that the current folder makes the path longer still:
// the longest the joiner takes, 511 bytes, in a folder the slicer filled.
TEST(LongPaths, APieceFolderOf511BytesIsSlicedIntoAndJoined) {
    ScratchDir dir;
    InDirectory here(dir.path);
    makeDir("pieces");
    const LongFolder folder("pieces", 510);
    writeFile("src.bmp", makeBmp(kLongPathPicture));
    int sliced = 0, joined = 0;
    const Printed s = capture([&] { sliced = Parvex(wide("src.bmp").c_str(), 2, 2, wide(folder.path).c_str()); });
    ASSERT_EQ(sliced, 999) << s.err;
    EXPECT_EQ(listLongDir(folder.path).size(), 4u);
    const Printed j =
        capture([&] { joined = BMPJoin(wide(folder.path + "/").c_str(), 2, 2, wide("joined.bmp").c_str(), 0); });
    ASSERT_EQ(joined, 999) << j.err;
    expectSourcePixels("joined.bmp", kLongPathPicture);
}

// The tool opens, reads and renames by the same long paths, and hands them
// to the libraries.
TEST(LongPaths, TheToolSlicesAndJoinsByThem) {
    ScratchDir dir;
    const LongFolder source(dir.path, 1500 - 8);
    // Top-down: the pieces of a bottom-up source are staged in a folder
    // inside OUTDIR, which a folder of 510 bytes leaves no room for.
    Shape topDown = kLongPathPicture;
    topDown.topDown = true;
    writeFile(source.path + "/src.bmp", makeBmp(topDown));
    writeFile(source.path + "/up.bmp", makeBmp(kLongPathPicture));
    makeDir(dir / "o");
    const LongFolder pieces(dir / "o", 510);
    const std::string joined = source.path + "/j.bmp";
    const ToolRun refused = runTool({"slice", "-q", source.path + "/up.bmp", "2", "2", pieces.path}, dir.path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("whose path would be longer than the 510 bytes the slicer takes"), std::string::npos)
        << refused.err;
    EXPECT_EQ(listLongDir(pieces.path).size(), 0u);
    const ToolRun slice = runTool({"slice", "-q", source.path + "/src.bmp", "2", "2", pieces.path}, dir.path);
    ASSERT_EQ(slice.status, 0) << slice.err;
    EXPECT_EQ(listLongDir(pieces.path).size(), 4u);
    const ToolRun join = runTool({"join", "-q", pieces.path, "2", "2", joined}, dir.path);
    ASSERT_EQ(join.status, 0) << join.err;
    expectSourcePixels(joined, topDown);
}

// The form in which the libraries and the tool give a path to the system:
// unchanged below MAX_PATH, the full form behind \\?\ from there on.
struct FormCase {
    const char* name;
    std::wstring path;
    std::wstring form;  // "*" stands for the current folder
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class SystemForm : public testing::TestWithParam<FormCase> {};

std::string utf8(const std::wstring& text) {
    std::string bytes(text.size() * 3 + 1, '\0');
    const int made = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &bytes[0], static_cast<int>(bytes.size()),
                                         nullptr, nullptr);
    bytes.resize(made > 0 ? static_cast<std::size_t>(made) - 1 : 0);
    return bytes;
}

TEST_P(SystemForm, IsTheFullFormPastMaxPath) {
    const FormCase& tc = GetParam();
    ScratchDir dir;
    InDirectory here(dir.path);
    wchar_t current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring expected = tc.form;
    const std::size_t star = expected.find(L'*');
    if (star != std::wstring::npos) expected.replace(star, 1, current);
    const bmpgrid::HeapWide form = bmpgrid::systemForm(tc.path.c_str());
    ASSERT_TRUE(form);
    EXPECT_EQ(utf8(form.get()), utf8(expected));
}

const std::wstring kLongName(300, L'y');

INSTANTIATE_TEST_SUITE_P(
    Paths, SystemForm,
    testing::Values(FormCase{"shortRelative", L"a/../b.bmp", L"a/../b.bmp"},
                    FormCase{"longRelative", L"a/../" + kLongName + L"/p.bmp", L"\\\\?\\*\\" + kLongName + L"\\p.bmp"},
                    FormCase{"longOnADrive", L"C:/" + kLongName + L"/./p.bmp", L"\\\\?\\C:\\" + kLongName + L"\\p.bmp"},
                    FormCase{"longOnAShare", L"\\\\server\\share/" + kLongName,
                             L"\\\\?\\UNC\\server\\share\\" + kLongName},
                    FormCase{"prefixedAlready", L"\\\\?\\C:\\" + kLongName + L"/p", L"\\\\?\\C:\\" + kLongName + L"/p"},
                    FormCase{"device", L"\\\\.\\NUL", L"\\\\.\\NUL"}),
    [](const testing::TestParamInfo<FormCase>& p) { return p.param.name; });

// An old file at a long name, with a second name (a hard link) outside the
// long folder: a file replaced by rename leaves the second name holding the
// old bytes, one written in place changes both.
struct LongOutput {
    const char* name;
    std::size_t folderLength;  // bytes of the output's folder, its whole path
    std::size_t nameLength;    // bytes of the output's own name (a join's); 0 for a slice's piece
};

void PrintTo(const LongOutput& c, std::ostream* os) { *os << c.name; }

class LongOutputs : public testing::TestWithParam<LongOutput> {};

TEST_P(LongOutputs, AreReplacedThroughATemporaryFile) {
    const LongOutput& tc = GetParam();
    ScratchDir dir;
    makeDir(dir / "f");
    const LongFolder folder(dir / "f", tc.folderLength);
    const bool piece = tc.nameLength == 0;
    const std::string name = piece ? "piece_0_0.bmp" : std::string(tc.nameLength - 4, 'o') + ".bmp";
    const std::string target = folder.path + "/" + name;
    const Bytes old = makeBmp({3, 3, 24, false, 40, 0, 7});
    writeFile(target, old);
    ASSERT_TRUE(CreateHardLinkW(systemWide(dir / "twin.bmp").c_str(), systemWide(target).c_str(), nullptr))
        << "no hard link, error " << GetLastError();
    writeFile(dir / "src.bmp", makeBmp(kLongPathPicture));
    makeDir(dir / "pieces");
    writeFile(dir / "pieces/piece_0_0.bmp", makeBmp(kLongPathPicture));

    int result = 0;
    const Printed p = capture([&] {
        result = piece ? Parvex(wide(dir / "src.bmp").c_str(), 1, 1, wide(folder.path).c_str())
                       : BMPJoin(wide(dir / "pieces/").c_str(), 1, 1, wide(target).c_str(), 0);
    });
    ASSERT_EQ(result, 999) << p.err;
    expectSourcePixels(target, kLongPathPicture);
    EXPECT_TRUE(readFile(dir / "twin.bmp") == old) << "the old file was written in place";
    EXPECT_EQ(listLongDir(folder.path), std::vector<std::string>{name}) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LongOutputs,
    testing::Values(LongOutput{"pieceInAFolderOf510Bytes", 510, 0},
                    LongOutput{"joinedInAFolderOf1500Bytes", 1500, 40},
                    // No room in the name for the temporary file's marks.
                    LongOutput{"joinedWithANameOf240Bytes", 1500, 240}),
    [](const testing::TestParamInfo<LongOutput>& p) { return p.param.name; });

}  // namespace
