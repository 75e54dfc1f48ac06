// From a command line to the checked options of slice and join: every
// value in range, every count 1 or more, every path valid UTF-8, before
// anything is read or made.
#include <cstdint>
#include <cstring>

#include "command_line.h"
#include "utf16.h"

namespace cli {
namespace {

// Both ends of the range are allowed. The error text in joinOptions() spells out 90 by hand, so
// the two change together.
constexpr int kMaxTilt = 90;
// The largest value a std::uint32_t holds, which is the type of JoinOptions::seed. The range
// message in joinOptions() repeats it in decimal.
constexpr long long kMaxSeed = 0xFFFFFFFFll;

// Compares the text, not the pointers. A name misspelt in a call still compiles and just never
// matches, so its option falls through to the caller's last branch.
bool is(const GivenOption& option, const char* longName) { return std::strcmp(option.kind->longName, longName) == 0; }

// Matches exact lower-case names, so "PNG" is refused. On false *format keeps its earlier value.
bool readFormat(const std::string& text, PictureFormat* format) {
    if (text == "bmp") *format = PictureFormat::kBmp;
    else if (text == "png") *format = PictureFormat::kPng;
    else if (text == "jpeg" || text == "jpg") *format = PictureFormat::kJpeg;
    else return false;
    return true;
}

// The value of --format or --quality, which both commands take; false after
// printing the usage error.
bool readPictureOption(const std::string& command, const GivenOption& option, PictureFormat* format, int* quality) {
    if (is(option, "format")) {
        if (readFormat(option.value, format)) return true;
        usageError(command, "--format takes bmp, png or jpeg, not '" + option.value + "'");
        return false;
    }
    // Whatever is not --format is read as --quality here, so callers must handle their other
    // options before this call.
    int parsed = 0;
    // The range is tested only once the parse has succeeded, and *quality is written only after
    // both: 1 and 100 pass, while 0 and 101 leave the default in place.
    if (parseInt(option.value, &parsed) && parsed >= 1 && parsed <= 100) {
        *quality = parsed;
        return true;
    }
    usageError(command, "--quality takes 1 to 100, not '" + option.value + "'");
    return false;
}

// --max-pixels: a whole number, 0 (no limit) or more.
bool readMaxPixels(const std::string& command, const GivenOption& option, std::uint64_t* maxPixels) {
    long long parsed = 0;
    // The number is parsed as signed so that a negative one can be refused here; cast first, -1
    // would become an enormous limit.
    if (!parseNumber(option.value, &parsed) || parsed < 0) {
        usageError(command, "--max-pixels takes a whole number from 0 up (0 lifts the limit), not '" + option.value +
                                "'");
        return false;
    }
    *maxPixels = static_cast<std::uint64_t>(parsed);
    return true;
}

// A count of columns or rows: a whole number, 1 or more.
bool readCount(const std::string& command, const char* what, const std::string& text, int* count) {
    // Parses straight into the caller's field, so a refused "0" stays there as 0. After false the
    // options must not be used.
    if (!parseInt(text, count)) {
        usageError(command, std::string(what) + " must be a whole number, not '" + text + "'");
        return false;
    }
    if (*count < 1) {
        usageError(command, std::string(what) + " must be 1 or more, not '" + text + "'");
        return false;
    }
    return true;
}

// Converts each path only to learn whether it can be converted, and drops the result. Stops at the
// first bad path, so one usage error is printed.
bool allUtf8(const std::string& command, const std::vector<const std::string*>& paths) {
    WideString ignored;
    for (const std::string* path : paths) {
        if (!toUtf16(*path, &ignored)) {
            usageError(command, "'" + *path + "' is not valid UTF-8");
            return false;
        }
    }
    return true;
}

// The options of `command` in the order given; false after printing the
// usage error for the first that does not belong to it.
bool belongTo(const CommandLine& line, const std::string& command) {
    std::string message;
    for (const GivenOption& option : line.options) {
        if (!appliesTo(option, command, &message)) {
            usageError(command, message);
            return false;
        }
    }
    return true;
}

}  // namespace

// Expects freshly constructed options: flags are only ever set to true, and what the line leaves
// out keeps its default. Of two --quality values in the line, the later wins. On any result but
// kExitOk the options may be half filled.
int sliceOptions(const CommandLine& line, SliceOptions* options) {
    const std::string command = "slice";
    // Must come before the loop, whose last branch takes any option it does not know as a picture
    // option: a join's --tilt 5 would otherwise be stored as quality 5.
    if (!belongTo(line, command)) return kExitUsage;
    for (const GivenOption& option : line.options) {
        if (is(option, "clean")) {
            options->clean = true;
        } else if (is(option, "quiet")) {
            options->quiet = true;
        } else if (is(option, "keep-orientation")) {
            options->keepOrientation = true;
        } else if (is(option, "max-pixels")) {
            if (!readMaxPixels(command, option, &options->maxPixels)) return kExitUsage;
        } else if (!readPictureOption(command, option, &options->format, &options->quality)) {
            return kExitUsage;
        }
    }
    const Args& operands = line.operands;
    // Guards the fixed indices 0 to 3 used below.
    if (operands.size() != 4) return usageError(command, "expected SOURCE COLUMNS ROWS OUTDIR");
    if (!readCount(command, "COLUMNS", operands[1], &options->columns)) return kExitUsage;
    if (!readCount(command, "ROWS", operands[2], &options->rows)) return kExitUsage;
    options->source = operands[0];
    options->outDir = operands[3];
    if (!allUtf8(command, {&options->source, &options->outDir})) return kExitUsage;
    return kExitOk;
}

// Works as sliceOptions() does, with the same need for fresh options, but takes two forms of
// operands and checks one option against another.
int joinOptions(const CommandLine& line, JoinOptions* options) {
    const std::string command = "join";
    if (!belongTo(line, command)) return kExitUsage;
    for (const GivenOption& option : line.options) {
        if (is(option, "quiet")) {
            options->quiet = true;
        } else if (is(option, "tilt")) {
            if (!parseInt(option.value, &options->tilt))
                return usageError(command, "--tilt takes a whole number, not '" + option.value + "'");
            if (options->tilt < 0 || options->tilt > kMaxTilt)
                return usageError(command, "--tilt takes 0 to 90 degrees, not '" + option.value + "'");
        } else if (is(option, "seed")) {
            // Wider than the stored seed, so that 4294967296 is refused as out of range instead of
            // wrapping to 0 in the cast.
            long long seed = 0;
            if (!parseNumber(option.value, &seed))
                return usageError(command, "--seed takes a whole number, not '" + option.value + "'");
            if (seed < 0) return usageError(command, "--seed takes a number from 0 up, not '" + option.value + "'");
            if (seed > kMaxSeed)
                return usageError(command, "--seed " + option.value + " is out of range: it takes 0 to 4294967295");
            // Kept apart from the value because 0 is a valid seed as well as the default.
            options->seeded = true;
            options->seed = static_cast<std::uint32_t>(seed);
        } else if (is(option, "max-pixels")) {
            if (!readMaxPixels(command, option, &options->maxPixels)) return kExitUsage;
        } else if (is(option, "stored-rows")) {
            options->storedRows = true;
        } else {
            // The default format is BMP too, so only this flag tells an explicit --format bmp from
            // no option at all.
            if (is(option, "format")) options->formatGiven = true;
            if (!readPictureOption(command, option, &options->format, &options->quality)) return kExitUsage;
        }
    }
    const Args& operands = line.operands;
    // COLUMNS and ROWS come together or not at all: three operands are refused.
    if (operands.size() != 2 && operands.size() != 4) return usageError(command, "expected PIECES [COLUMNS ROWS] OUTPUT");
    // Checked after the loop because --seed may stand before --tilt on the line. An explicit
    // --tilt 0 counts as no tilt.
    if (options->seeded && options->tilt == 0)
        return usageError(command, "--seed needs --tilt: a straight join has no angles to repeat");
    // First and last hold these two in both forms, with or without the counts between them.
    options->pieces = operands.front();
    options->output = operands.back();
    options->counted = operands.size() == 4;
    // Only with four operands is operands[1] a count; with two it is OUTPUT, and columns and rows
    // stay 0.
    if (options->counted) {
        if (!readCount(command, "COLUMNS", operands[1], &options->columns)) return kExitUsage;
        if (!readCount(command, "ROWS", operands[2], &options->rows)) return kExitUsage;
    }
    if (options->pieces.empty()) return usageError(command, "PIECES must not be empty");
    if (options->output.empty()) return usageError(command, "OUTPUT must not be empty");
    if (!allUtf8(command, {&options->pieces, &options->output})) return kExitUsage;
    return kExitOk;
}

}  // namespace cli
