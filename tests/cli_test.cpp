// The command-line tool as a person runs it: exit statuses, messages, and
// repeatable tilted joins.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_fixture.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace {

using namespace fixture;

// An empty `part` is found in every text, so this is true for it; the table test therefore looks
// at the first character of an expected text before it asks.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of the table: a command line and what must come of it. The two empty strings work
// differently: an empty `out` leaves standard output unchecked, while an empty `err` demands that
// standard error be empty. The texts are matched as parts, so a row may stop at "(see " or pin a
// whole line by going on to its "\n".
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output, "" for none expected
    const char* err;  // a part of standard error, "" for an empty one
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside CliCase. A failing
// row is then shown by its name instead of a dump of the struct's bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Carries the rows into the test below; each one runs as a test of its own, so a failure in one
// does not stop the others.
class CliCommands : public testing::TestWithParam<CliCase> {};

// Each runs in a folder holding src.bmp (8 x 6) and an empty folder out/.
TEST_P(CliCommands, ExitStatusAndMessage) {
    // The reference refers to GoogleTest's own parameter, which outlives the test body, so the
    // argument list need not be copied.
    const CliCase& tc = GetParam();
#if defined(_WIN32)
    // The std::string makes this a comparison of text; two `const char*` would be compared by
    // address. The name must stay the same as in the table's last row, or that row is no longer
    // skipped here.
    if (std::string(tc.name) == "invalidUtf8Path")
        GTEST_SKIP() << "the tool takes its arguments as UTF-16 on Windows: none can be invalid UTF-8";
#endif
    ScratchDir dir;
    // Rows of the table count on this size: a 2 x 3 grid gives pieces of 8/2 by 6/3, hence
    // "(4x2)", and 9 columns are one more than the 8 pixels of width, hence "grid 9x2 is larger
    // than image 8x6".
    writeFile(dir / "src.bmp", makeBmp({8, 6, 24}));
    // The folder has to exist and be empty: one row reads it as a source and expects "Is a
    // directory", and the joins from it expect their first piece to be missing.
    makeDir(dir / "out");
    const ToolRun run = runTool(tc.args, dir.path);
    // EXPECT, not ASSERT, so that a wrong status still lets the messages below be checked; both
    // streams are printed, as either may hold the reason.
    EXPECT_EQ(run.status, tc.status) << run.out << run.err;
    if (*tc.out) {
        EXPECT_TRUE(contains(run.out, tc.out)) << run.out;
    }
    if (*tc.err) {
        EXPECT_TRUE(contains(run.err, tc.err)) << run.err;
        // contains() alone would accept other text around the expected part, so the whole of
        // standard error is judged as well.
        EXPECT_TRUE(oneFailure(run.err)) << run.err;
    } else {
        // A run that is to succeed must not warn either: a single byte on standard error fails the
        // row.
        EXPECT_EQ(run.err, "");
    }
}

// The statuses fall into three groups: 0 for success, help and version, 64 for a command line the
// tool refuses, and 1 for work that was accepted and then failed. Numeric rows sit just past a
// limit, such as seed 4294967296, one above the largest 32-bit value, and quality 101. Pieces are
// named by row, then column: piece_2_1 is the last one of 2 columns and 3 rows. The function at
// the end turns `name` into the test's name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CliCommands,
    testing::Values(
        CliCase{"slice", {"slice", "src.bmp", "2", "3", "out"}, 0, "Written: out/piece_2_1.bmp (4x2)\n", ""},
        CliCase{"sliceIntoCurrentFolder", {"slice", "src.bmp", "1", "1", "."}, 0, "Written: ./piece_0_0.bmp", ""},
        CliCase{"help", {"--help"}, 0, "Usage: bmpgrid COMMAND", ""},
        CliCase{"sliceHelp", {"slice", "--help"}, 0, "Usage: bmpgrid slice SOURCE COLUMNS ROWS OUTDIR", ""},
        CliCase{"joinHelp", {"join", "-h"}, 0, "--seed N", ""},
        CliCase{"demoHelp", {"demo", "--help"}, 0, "Usage: bmpgrid demo [DIR]", ""},
        CliCase{"version", {"--version"}, 0, "1.0.0.1\n", ""},
        CliCase{"noCommand", {}, 64, "", "bmpgrid: missing command (see "},
        CliCase{"unknownCommand", {"cut"}, 64, "", "bmpgrid: unknown command 'cut' (see "},
        CliCase{"unknownToolOption", {"--verbose"}, 64, "", "bmpgrid: unknown option '--verbose' (see "},
        CliCase{"unknownJoinOption", {"join", "out", "1", "1", "j.bmp", "--blur", "3"}, 64, "",
                "bmpgrid: unknown option '--blur' (see "},
        CliCase{"missingArgument", {"slice", "src.bmp", "2", "2"}, 64, "",
                "bmpgrid: expected SOURCE COLUMNS ROWS OUTDIR (see 'bmpgrid slice --help')\n"},
        CliCase{"countNotANumber", {"slice", "src.bmp", "two", "2", "out"}, 64, "",
                "bmpgrid: COLUMNS must be a whole number, not 'two' (see "},
        CliCase{"countWithTrailingText", {"join", "out", "2", "3x", "j.bmp"}, 64, "",
                "bmpgrid: ROWS must be a whole number, not '3x' (see "},
        CliCase{"tiltWithoutValue", {"join", "out", "1", "1", "j.bmp", "--tilt"}, 64, "",
                "bmpgrid: --tilt needs a value (see "},
        CliCase{"negativeSeed", {"join", "out", "1", "1", "j.bmp", "--seed", "-4"}, 64, "",
                "bmpgrid: --seed takes a number from 0 up, not '-4' (see "},
        CliCase{"countZero", {"slice", "src.bmp", "0", "2", "out"}, 64, "",
                "bmpgrid: COLUMNS must be 1 or more, not '0' (see 'bmpgrid slice --help')\n"},
        CliCase{"countNegative", {"slice", "src.bmp", "-2", "2", "out"}, 64, "",
                "bmpgrid: COLUMNS must be 1 or more, not '-2' (see 'bmpgrid slice --help')\n"},
        CliCase{"joinRowsZero", {"join", "out", "2", "0", "j.bmp"}, 64, "",
                "bmpgrid: ROWS must be 1 or more, not '0' (see 'bmpgrid join --help')\n"},
        CliCase{"seedPastItsRange", {"join", "out", "1", "1", "j.bmp", "--tilt", "5", "--seed", "4294967296"}, 64, "",
                "bmpgrid: --seed 4294967296 is out of range: it takes 0 to 4294967295 (see 'bmpgrid join --help')\n"},
        CliCase{"gluedValue", {"join", "out", "1", "1", "j.bmp", "--tilt=400"}, 64, "",
                "bmpgrid: --tilt takes 0 to 90 degrees, not '400' (see 'bmpgrid join --help')\n"},
        CliCase{"gluedValueOnAFlag", {"slice", "--clean=yes", "src.bmp", "1", "1", "out"}, 64, "",
                "bmpgrid: --clean takes no value, not 'yes' (see 'bmpgrid slice --help')\n"},
        CliCase{"optionOfTheOtherCommand", {"slice", "src.bmp", "1", "1", "out", "--tilt", "5"}, 64, "",
                "bmpgrid: --tilt is an option of join, not of slice (see 'bmpgrid slice --help')\n"},
        CliCase{"unknownOptionBeforeTheCommand", {"--blur", "slice", "src.bmp", "1", "1", "out"}, 64, "",
                "bmpgrid: unknown option '--blur' (see 'bmpgrid slice --help')\n"},
        CliCase{"formatUnknown", {"slice", "src.bmp", "1", "1", "out", "--format", "gif"}, 64, "",
                "bmpgrid: --format takes bmp, png or jpeg, not 'gif' (see 'bmpgrid slice --help')\n"},
        CliCase{"qualityOutOfRange", {"join", "out", "j.jpg", "--quality=101"}, 64, "",
                "bmpgrid: --quality takes 1 to 100, not '101' (see 'bmpgrid join --help')\n"},
        CliCase{"formatAgainstTheOutputsName", {"join", "out", "1", "1", "j.bmp", "--format", "png"}, 64, "",
                "bmpgrid: --format PNG does not match OUTPUT 'j.bmp', whose name says BMP (see 'bmpgrid join --help')\n"},
        // Long names shortened as GNU getopt_long takes them, short ones
        // bundled; messages give the whole name.
        CliCase{"startOfALongName", {"join", "out", "1", "1", "j.bmp", "--til=400"}, 64, "",
                "bmpgrid: --tilt takes 0 to 90 degrees, not '400' (see 'bmpgrid join --help')\n"},
        CliCase{"startOfALongNameSpaced", {"join", "out", "1", "1", "j.bmp", "--se", "-1", "--t", "5"}, 64, "",
                "bmpgrid: --seed takes a number from 0 up, not '-1' (see 'bmpgrid join --help')\n"},
        CliCase{"ambiguousStart", {"slice", "--qu", "src.bmp", "1", "1", "out"}, 64, "",
                "bmpgrid: option '--qu' is ambiguous: it may be --quiet or --quality (see 'bmpgrid slice --help')\n"},
        CliCase{"startOfTheOtherCommandsOption", {"slice", "src.bmp", "1", "1", "out", "--ti", "5"}, 64, "",
                "bmpgrid: --tilt is an option of join, not of slice (see 'bmpgrid slice --help')\n"},
        CliCase{"noLongNameAtAll", {"slice", "--=x", "src.bmp", "1", "1", "out"}, 64, "",
                "bmpgrid: unknown option '--=x' (see 'bmpgrid slice --help')\n"},
        CliCase{"bundledShortOptions", {"slice", "-qh"}, 0, "Usage: bmpgrid slice SOURCE", ""},
        CliCase{"bundledVersion", {"-qV"}, 0, "bmpgrid 1.0.0.1\n", ""},
        CliCase{"bundledUnknownLetter", {"slice", "-qz", "src.bmp", "1", "1", "out"}, 64, "",
                "bmpgrid: unknown option '-z' (see 'bmpgrid slice --help')\n"},
        CliCase{"versionAfterTheCommand", {"slice", "src.bmp", "-V"}, 0, "bmpgrid 1.0.0.1\n", ""},
        CliCase{"versionWinsOverAnError", {"join", "--bogus", "--version"}, 0, "bmpgrid 1.0.0.1\n", ""},
        CliCase{"helpBeforeTheCommand", {"-h", "join"}, 0, "Usage: bmpgrid join PIECES", ""},
        CliCase{"helpCommand", {"help"}, 0, "\n  help [COMMAND] ", ""},
        CliCase{"helpOfACommand", {"help", "slice"}, 0, "Usage: bmpgrid slice SOURCE COLUMNS ROWS OUTDIR", ""},
        CliCase{"helpOfNoCommand", {"help", "cut"}, 64, "", "bmpgrid: unknown command 'cut' (see 'bmpgrid --help')\n"},
        CliCase{"dashDashEndsTheOptions", {"slice", "--", "--quiet", "1", "1", "out"}, 1, "",
                "bmpgrid: cannot open '--quiet': No such file or directory\n"},
        CliCase{"gridTooLarge", {"slice", "src.bmp", "9", "2", "out"}, 1, "",
                "Error: grid 9x2 is larger than image 8x6\n"},
        CliCase{"sourceMissing", {"slice", "nothing.bmp", "2", "2", "out"}, 1, "",
                "bmpgrid: cannot open 'nothing.bmp': No such file or directory\n"},
        CliCase{"sourceIsAFolder", {"slice", "out", "2", "2", "out"}, 1, "", "bmpgrid: cannot read 'out': Is a directory\n"},
        CliCase{"joinMissingPieces", {"join", "out", "2", "2", "j.bmp"}, 1, "",
                "Error: cannot read 'out/piece_0_0.bmp'\n"},
        CliCase{"joinRawPrefix", {"join", "out/tile", "1", "1", "j.bmp"}, 1, "",
                "Error: cannot read 'out/tilepiece_0_0.bmp'\n"},
        CliCase{"demoIntoAFile", {"demo", "src.bmp"}, 1, "", "bmpgrid: cannot make 'src.bmp' a folder for the demo\n"},
        CliCase{"invalidUtf8Path", {"slice", "src\xff.bmp", "1", "1", "out"}, 64, "", "is not valid UTF-8 (see "}),
    [](const testing::TestParamInfo<CliCase>& p) { return p.param.name; });

// Three joins of the same pieces: two with seed 7, their options in different places, must give
// the same bytes, and one with seed 8 must not.
TEST(CliJoin, SeedRepeatsATiltedJoin) {
    ScratchDir dir;
    // 30 x 20 in 3 columns and 2 rows gives pieces of 10 x 10. That is where "(20,10)" below comes
    // from: column 2 starts at x = 20, and piece row 0 lands at y = 10, since piece rows here
    // count against y.
    writeFile(dir / "src.bmp", makeBmp({30, 20, 24}));
    makeDir(dir / "p");
    ASSERT_EQ(runTool({"slice", "src.bmp", "3", "2", "p"}, dir.path).status, 0);
    const ToolRun first = runTool({"join", "p", "3", "2", "a.bmp", "--tilt", "20", "--seed", "7"}, dir.path);
    const ToolRun again = runTool({"join", "--seed", "7", "p", "3", "2", "b.bmp", "--tilt", "20"}, dir.path);
    const ToolRun other = runTool({"join", "p", "3", "2", "c.bmp", "--tilt", "20", "--seed", "8"}, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(contains(first.out, "Seed: 7 (repeat with --seed 7)\n")) << first.out;
    EXPECT_TRUE(contains(first.out, "  Placed: p/piece_0_2.bmp at (20,10) rotated ")) << first.out;
    EXPECT_EQ(readFile(dir / "a.bmp"), readFile(dir / "b.bmp"));
    // Without this, a tool that ignored the seed, or did not tilt at all, would pass the
    // comparison above.
    EXPECT_NE(readFile(dir / "a.bmp"), readFile(dir / "c.bmp"));
}

// Options before the command, glued values, "--" before names that start
// with a dash, and the ends of the ranges.
TEST(CliJoin, GnuHabits) {
    // The steps share the folder p and depend on their order: each slice changes the pieces left
    // by the one before, and the joins at the end need the full 3 x 2 set.
    ScratchDir dir;
    // The leading dash is the point: without "--" before it, the name would be read as a bundle of
    // short options.
    writeFile(dir / "-src.bmp", makeBmp({30, 20, 24}));
    const ToolRun slice = runTool({"--quiet", "slice", "--", "-src.bmp", "3", "2", "p"}, dir.path);
    ASSERT_EQ(slice.status, 0) << slice.err;
    EXPECT_FALSE(contains(slice.out, "Written: ")) << slice.out;
    // Nothing made p beforehand, so the slice has to create it; 3 x 2 gives 6 pieces.
    EXPECT_EQ(listDir(dir / "p").size(), 6u);
    // Shortened and bundled, they do what the whole names do.
    const ToolRun shortened = runTool({"--qui", "slice", "--cl", "--", "-src.bmp", "3", "1", "p"}, dir.path);
    ASSERT_EQ(shortened.status, 0) << shortened.err;
    EXPECT_EQ(shortened.out + shortened.err, "");
    // This shows that "--cl" worked as --clean: the new 3 x 1 grid writes only piece_0_0 to
    // piece_0_2, so without cleaning the three pieces of row 1 from the first slice would remain
    // and the count would be 6.
    EXPECT_EQ(listDir(dir / "p").size(), 3u);
    const ToolRun bundled = runTool({"slice", "-qq", "--", "-src.bmp", "3", "2", "p"}, dir.path);
    ASSERT_EQ(bundled.status, 0) << bundled.err;
    // The flag given twice must be accepted and stay just as silent; both streams are joined, so
    // output on either one fails.
    EXPECT_EQ(bundled.out + bundled.err, "");
    // Back to 6 without --clean: the three names of row 0 are written over and three of row 1 are
    // added.
    EXPECT_EQ(listDir(dir / "p").size(), 6u);

    // The highest tilt and the highest seed, both glued on with "=". COLUMNS and ROWS are left
    // out, so the join has to work out the grid from the pieces in p.
    const ToolRun glued = runTool({"join", "--tilt=90", "--seed=4294967295", "p", "--", "-a.bmp"}, dir.path);
    ASSERT_EQ(glued.status, 0) << glued.err;
    // The seed must be kept and printed as unsigned: in a signed 32-bit number 4294967295 would
    // come out as -1.
    EXPECT_TRUE(contains(glued.out, "Seed: 4294967295 (repeat with --seed 4294967295)\n")) << glued.out;
    // The same join with the options before the command and their values as separate arguments.
    const ToolRun spaced = runTool({"--seed", "4294967295", "--tilt", "90", "join", "p", "--", "-b.bmp"}, dir.path);
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_EQ(readFile(dir / "-a.bmp"), readFile(dir / "-b.bmp"));
    ASSERT_EQ(runTool({"join", "--tilt", "45", "--seed", "4294967295", "p", "c.bmp"}, dir.path).status, 0);
    // Only the tilt differs here, 45 against 90 with the same seed, so equal files would mean that
    // its value had been ignored.
    EXPECT_NE(readFile(dir / "-a.bmp"), readFile(dir / "c.bmp"));
}

// Takes the seed from the first join's output and passes it to a second one, which must give the
// same bytes; the printed number is thus shown to be the one in use.
TEST(CliJoin, UnseededTiltPrintsTheSeedItUsed) {
    ScratchDir dir;
    // Written under a piece's name straight into the working folder, so that "." can be joined as
    // a 1 x 1 grid without slicing first.
    writeFile(dir / "piece_0_0.bmp", makeBmp({16, 16, 32}));
    const ToolRun first = runTool({"join", ".", "1", "1", "a.bmp", "--tilt", "30"}, dir.path);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::size_t at = first.out.find("Seed: ");
    ASSERT_NE(at, std::string::npos) << first.out;
    // Cuts out the text between "Seed: ", 6 characters long, and the next space. In "Seed: 42
    // (repeat" with `at` 0, the space is at 8, so 8 - 0 - 6 = 2 characters are taken from position
    // 6: "42".
    const std::string seed = first.out.substr(at + 6, first.out.find(' ', at + 6) - at - 6);
    ASSERT_EQ(runTool({"join", ".", "1", "1", "b.bmp", "--tilt", "30", "--seed", seed}, dir.path).status, 0);
    EXPECT_EQ(readFile(dir / "a.bmp"), readFile(dir / "b.bmp"));
}

// The folder's literal is split in two because "b" and "e" are hexadecimal digits: in one piece,
// they would be read as part of the \x9c escape.
TEST(CliPaths, NonAsciiArgumentsReachTheLibraryWhole) {
    // Letters that UTF-8 and Windows' code page 1252 both hold, in a source
    // and a folder name; on Windows they must not pass through the ANSI
    // code page on their way into the tool.
    const std::string source = "caf\xc3\xa9.bmp", folder = "\xc3\x9c" "ber";
    ScratchDir dir;
    writeFile(dir / source, makeBmp({8, 6, 24}));
    makeDir(dir / folder);
    const ToolRun run = runTool({"slice", source, "2", "1", folder}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    // The folder is looked up by the name the test itself made, so pieces written under a garbled
    // name would leave it empty and fail here.
    EXPECT_EQ(listDir(dir / folder), (std::vector<std::string>{"piece_0_0.bmp", "piece_0_1.bmp"}));
}

// Runs the demo twice in one folder: the first run is checked for its files, its own report and
// its sample, the second for giving the same tilted picture.
TEST(CliDemo, WritesAndChecksEverything) {
    ScratchDir dir;
    const ToolRun run = runTool({"demo"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(contains(run.out, "Check: bmpgrid-demo/joined.bmp has every pixel of bmpgrid-demo/sample.bmp\n"));
#if BMPGRID_IMAGE_CODECS
    // The whole listing is compared, so a file left over fails as surely as a missing one. With
    // the image codecs there are three more names, the ones ending in .png.
    EXPECT_EQ(listDir(dir / "bmpgrid-demo"),
              (std::vector<std::string>{"joined.bmp", "pieces", "pieces.png", "sample.bmp", "sample.png", "tilted.bmp",
                                        "tilted.png"}));
#else
    EXPECT_EQ(listDir(dir / "bmpgrid-demo"),
              (std::vector<std::string>{"joined.bmp", "pieces", "sample.bmp", "tilted.bmp"}));
#endif
    EXPECT_EQ(listDir(dir / "bmpgrid-demo/pieces").size(), 12u);
    // The sample is asymmetric: its first and last stored rows differ, and
    // so do its left and right halves.
    const Decoded sample = decode(readFile(dir / "bmpgrid-demo/sample.bmp"));
    // A sample that looked the same upside down or mirrored could not show a join that had flipped
    // it.
    EXPECT_NE(sample.at(10, 0, 0), sample.at(10, sample.rows - 1, 0));
    // Column 5 from the left against its mirror image: the last column is width - 1, and 5 before
    // that is width - 6.
    EXPECT_NE(sample.at(5, 80, 2), sample.at(sample.width - 6, 80, 2));
    // A second run makes a new folder; the fixed seed gives the same tilt.
    ASSERT_EQ(runTool({"demo"}, dir.path).status, 0);
    // No seed is passed to either run, so the files can only match if the demo picks the same one
    // each time. The second folder gets "-2" because the first run's is still there.
    EXPECT_EQ(readFile(dir / "bmpgrid-demo/tilted.bmp"), readFile(dir / "bmpgrid-demo-2/tilted.bmp"));
}

}  // namespace
