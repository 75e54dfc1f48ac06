// bmpgrid_bench: times slicing and joining against a floor program that
// moves the same bytes through the same number of files, in the same run
// and interleaved, and prints medians and the slowest run beside each
// target. Every output it times is checked.
//
//   bmpgrid_bench [--quick] [--runs N] [--verbose] [DIR]
//
// DIR (default: a new folder under $TMPDIR or /tmp) receives the pictures
// and pieces and is emptied again at the end.
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "jobs.h"

namespace {

using bench::ChildRun;

constexpr int kMaxTilt = 10;
constexpr int kSeed = 2026;

// The targets the figures are printed beside.
constexpr double kSliceTarget = 0.5;        // x its floor
constexpr double kJoinTarget = 0.6;         // x its floor
constexpr double kTiltTarget = 1.5;         // x the faster straight join, at 8 x 6
constexpr double kTiltGridTarget = 2.0;     // the same at 1 x 1 and 64 x 64
constexpr double kPlacementTargetNs = 1.0;  // per piece pixel, the widest inner loop
constexpr double kPortableTargetNs = 3.0;   // per piece pixel, the portable inner loop
constexpr double kSteadyTarget = 1.5;       // slowest run x the median
constexpr double kStreamingMiB = 16;        // above a job that does nothing
constexpr double kTiltAboveIdleMiB = 64;    // the tilted join above an idle job, except at 1 x 1
constexpr double kTiltShare = 0.2;          // of the picture plus kStreamingMiB: the tilted join at 1 x 1
constexpr int kSteepTilt = 45;              // a row without a target
constexpr double kPerPieceTarget = 1.5;     // x the floor's cost of one more file

std::string program;  // this executable, started again for every job
bool verbose = false;  // --verbose: every timing as it is taken
std::string workDir;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bmpgrid_bench: %s\n", what.c_str());
    std::exit(1);
}

ChildRun must(const std::vector<std::string>& args) {
    ChildRun run = bench::runChild(program, args);
    if (!run.ok) {
        std::string line;
        for (const std::string& a : args) line += " " + a;
        die("job failed:" + line);
    }
    return run;
}

// A timed job starts with nothing left to write back: the system slows a
// process that writes while much written data is still on its way to the
// disk, and that would bill one job for the files of the job before.
ChildRun timedJob(const std::vector<std::string>& args) {
    sync();
    ChildRun run = must(args);
    if (verbose) {
        std::string line;
        for (const std::string& a : args) line += " " + a.substr(a.rfind('/') + 1);
        std::fprintf(stderr, "%s: %s", line.c_str(), run.report.c_str());
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maxOf(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

double idleMiB = 0;  // the peak of a job process that does nothing

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return !x && !y;
}

void removeDir(const std::string& dir) {
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) die("cannot remove " + dir);
}

void makeDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0777) != 0) die("cannot create " + dir);
}

void clearDir(const std::string& dir) {
    removeDir(dir);
    makeDir(dir);
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> peakMiB;
    void add(const ChildRun& run) {
        seconds.push_back(std::strtod(run.report.c_str(), nullptr));
        peakMiB.push_back(run.peakMiB);
    }
};

struct Picture {
    int width, height, bitCount;
    std::string name() const {
        return std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(bitCount) + "-bit";
    }
};

struct Grid {
    int columns, rows;
    std::string name() const { return std::to_string(columns) + "x" + std::to_string(rows); }
};

// The medians of one picture cut into one grid.
struct Figures {
    Picture picture{};
    Grid grid{};
    double sourceMiB = 0, canvasMiB = 0, tiltCanvasMiB = 0, largestPieceMiB = 0;
    double megabytes = 0;  // the source file, in 10^6 bytes
    Series slice, floorSlice, join, floorJoin, tilt;
    Series joinBesideTilt;  // the straight joins timed next to the tilted ones
    Series tiltPlainPages;  // the tilted join with the system's large pages off
    std::vector<double> placeNs, portableNs, ruleNs;
    std::string placePath;  // the inner loop the placement picked
    int maxTilt = kMaxTilt;
    double boundMiB = 0;  // the tilted join's memory bound, above an idle job
};

// Slices and joins one picture `runs` times, each project job next to its
// floor, the order swapped every run; checks every output.
Figures measure(const Picture& picture, const Grid& grid, int runs, bool withTilt, int tilt = kMaxTilt) {
    Figures f;
    f.picture = picture;
    f.grid = grid;
    f.maxTilt = tilt;
    const std::string source = workDir + "/source.bmp";
    const std::string pieces = workDir + "/pieces", floorPieces = workDir + "/floor-pieces";
    const std::string joined = workDir + "/joined.bmp", floorJoined = workDir + "/floor-joined.bmp";
    const std::string tilted = workDir + "/tilted.bmp", firstTilted = workDir + "/tilted-first.bmp";
    const std::string tiltedPlain = workDir + "/tilted-plain-pages.bmp";
    const std::string columns = std::to_string(grid.columns), rows = std::to_string(grid.rows);
    const std::string maxTilt = std::to_string(tilt), seed = std::to_string(kSeed);
    makeDir(pieces);
    makeDir(floorPieces);

    const double mib = 1024.0 * 1024.0;
    f.sourceMiB = static_cast<double>(fileSize(source)) / mib;
    f.megabytes = static_cast<double>(fileSize(source)) / 1e6;
    // Each output is removed as soon as it has been checked, so that the
    // system never holds many unwritten files: once it does, it slows down
    // whichever job writes next. Checks run after all jobs of a group, so
    // that none runs right after a check and the others not.
    const auto checkStraight = [&](int run) {
        // The round trip checks this run's pieces and this run's join.
        must({"check-straight", source, joined});
        if (run == 0) f.canvasMiB = static_cast<double>(fileSize(joined) - 54) / mib;
        std::remove(joined.c_str());
    };
    bool haveFirstTilted = false;
    const auto checkTilted = [&](int run, const std::string& output) {
        // Every run draws the same angles: the first output is checked
        // against the per-pixel rule, the others against the first.
        if (!haveFirstTilted) {
            haveFirstTilted = true;
            must({"check-tilted", pieces, columns, rows, maxTilt, seed, output});
            f.tiltCanvasMiB = static_cast<double>(fileSize(output) - 54) / mib;
            if (std::rename(output.c_str(), firstTilted.c_str()) != 0) die("cannot keep " + output);
        } else if (!sameFile(output, firstTilted)) {
            die("tilted output " + output + " of run " + std::to_string(run + 1) + " differs from the first");
        }
        std::remove(output.c_str());
    };
    const std::vector<std::string> straightJob = {"join", pieces, columns, rows, joined, "0", seed};
    const std::vector<std::string> tiltedJob = {"join", pieces, columns, rows, tilted, maxTilt, seed};
    const std::vector<std::string> tiltedPlainJob = {"join",  pieces, columns,         rows, tiltedPlain,
                                                     maxTilt, seed,   "no-large-pages"};
    for (int run = 0; run < runs; ++run) {
        // Every job writes new files rather than truncating the last run's.
        clearDir(pieces);
        const bool projectFirst = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == projectFirst)
                f.slice.add(timedJob({"slice", source, columns, rows, pieces}));
            else
                f.floorSlice.add(timedJob({"floor-slice", source, columns, rows, floorPieces}));
        }
        clearDir(floorPieces);
        if (run == 0) f.largestPieceMiB = static_cast<double>(fileSize(pieces + "/piece_0_0.bmp") - 54) / mib;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == projectFirst)
                f.join.add(timedJob(straightJob));
            else
                f.floorJoin.add(timedJob({"floor-join", pieces, columns, rows, floorJoined}));
        }
        std::remove(floorJoined.c_str());
        checkStraight(run);
        if (withTilt) {
            // The tilted join next to a straight join of the same pieces and
            // to itself with the system's large pages off, each first in turn.
            for (int turn = 0; turn < 3; ++turn) {
                const int job = (turn + run) % 3;
                if (job == 0) f.tilt.add(timedJob(tiltedJob));
                if (job == 1) f.joinBesideTilt.add(timedJob(straightJob));
                if (job == 2) f.tiltPlainPages.add(timedJob(tiltedPlainJob));
            }
            checkStraight(run);
            checkTilted(run, tilted);
            checkTilted(run, tiltedPlain);
            const ChildRun place = timedJob({"place", pieces, columns, rows, maxTilt, seed});
            double fast = 0, portable = 0, rule = 0;
            char path[32] = "";
            if (std::sscanf(place.report.c_str(), "%lf %lf %lf %31s", &fast, &portable, &rule, path) != 4)
                die("no placement figures");
            f.placeNs.push_back(fast);
            f.portableNs.push_back(portable);
            f.ruleNs.push_back(rule);
            f.placePath = path;
            if (run == 0)
                f.boundMiB = std::strtod(must({"tilt-bound", pieces, columns, rows, maxTilt}).report.c_str(), nullptr);
        }
    }
    removeDir(pieces);
    removeDir(floorPieces);
    std::remove(joined.c_str());
    std::remove(floorJoined.c_str());
    std::remove(firstTilted.c_str());
    std::remove(tiltedPlain.c_str());
    return f;
}

// Peak memory alone: slices, joins straight and joins tilted `runs` times,
// the first round trip checked (the tilted outputs are not: checking one
// holds the picture twice), with no floor and no timing kept.
Figures measurePeaks(const Picture& picture, const Grid& grid, int runs) {
    Figures f;
    f.picture = picture;
    f.grid = grid;
    f.sourceMiB = static_cast<double>(fileSize(workDir + "/source.bmp")) / (1024.0 * 1024.0);
    const std::string source = workDir + "/source.bmp", pieces = workDir + "/pieces";
    const std::string joined = workDir + "/joined.bmp";
    const std::string columns = std::to_string(grid.columns), rows = std::to_string(grid.rows);
    const std::string tilted = workDir + "/tilted.bmp", maxTilt = std::to_string(kMaxTilt);
    for (int run = 0; run < runs; ++run) {
        clearDir(pieces);
        f.slice.add(timedJob({"slice", source, columns, rows, pieces}));
        f.join.add(timedJob({"join", pieces, columns, rows, joined, "0", std::to_string(kSeed)}));
        if (run == 0) must({"check-straight", source, joined});
        std::remove(joined.c_str());
        f.tilt.add(timedJob({"join", pieces, columns, rows, tilted, maxTilt, std::to_string(kSeed)}));
        std::remove(tilted.c_str());
        if (run == 0)
            f.boundMiB = std::strtod(must({"tilt-bound", pieces, columns, rows, maxTilt}).report.c_str(), nullptr);
    }
    removeDir(pieces);
    return f;
}

// "yes" or "NO" for a figure against its target.
const char* meets(double figure, double target) { return figure <= target ? "yes" : "NO"; }

void printJobHeader() {
    std::printf("| picture | grid | job | project s | project slowest s | slowest / median (<= %.1f) | floor s |"
                " floor slowest s | project / floor | target | met | project MB/s | floor MB/s |"
                " project peak MiB | floor peak MiB |\n",
                kSteadyTarget);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
}

void printJob(const Figures& f, const char* job, const Series& project, const Series& floor, double target) {
    const double p = median(project.seconds), q = median(floor.seconds);
    const double steadiness = maxOf(project.seconds) / p;
    std::printf("| %s | %s | %s | %.3f | %.3f | %.2f %s | %.3f | %.3f | %.2f | <= %.2f | %s | %.0f | %.0f | %.1f | %.1f |\n",
                f.picture.name().c_str(), f.grid.name().c_str(), job, p, maxOf(project.seconds), steadiness,
                meets(steadiness, kSteadyTarget), q, maxOf(floor.seconds), p / q, target, meets(p / q, target),
                f.megabytes / p, f.megabytes / q, maxOf(project.peakMiB), maxOf(floor.peakMiB));
}

void printJobs(const Figures& f) {
    printJob(f, "slice", f.slice, f.floorSlice, kSliceTarget);
    printJob(f, "straight join", f.join, f.floorJoin, kJoinTarget);
}

void printTiltHeader() {
    std::printf("| picture | grid | max tilt | tilted join s | slowest s | slowest / median | met |"
                " straight join s | tilted / straight | target | met | tilted less placement s | MB/s |"
                " peak MiB | above idle MiB | bound above idle MiB | allowed above idle MiB | met |"
                " inner loop | placement ns per piece pixel | target | met | portable ns | target | met |"
                " per-pixel rule ns |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
                "---|\n");
}

// Against the faster of the two straight joins of the same pieces (the one
// beside the floor, the one beside the tilted join). What the tilted join
// spends besides the placement is its time less the placement's, from the
// placement job's nanoseconds per piece pixel. The rows at other than the
// usual tilt have no targets.
void printTilt(const Figures& f) {
    const double t = median(f.tilt.seconds);
    const double s = std::min(median(f.join.seconds), median(f.joinBesideTilt.seconds));
    const double placeNs = median(f.placeNs), portableNs = median(f.portableNs);
    const double pixels = static_cast<double>(f.picture.width) * f.picture.height;
    const bool targets = f.maxTilt == kMaxTilt;
    const bool single = f.grid.columns == 1 && f.grid.rows == 1;
    const bool standard = f.grid.columns == 8 && f.grid.rows == 6;
    const double ratioTarget = standard ? kTiltTarget : kTiltGridTarget;
    const double allowed = single ? kTiltShare * f.sourceMiB + kStreamingMiB : kTiltAboveIdleMiB;
    const double above = maxOf(f.tilt.peakMiB) - idleMiB;
    const double steadiness = maxOf(f.tilt.seconds) / t;
    const auto target = [&](double value, bool met) {
        char text[48];
        if (targets)
            std::snprintf(text, sizeof text, "<= %.1f | %s", value, met ? "yes" : "NO");
        else
            std::snprintf(text, sizeof text, "- | -");
        return std::string(text);
    };
    std::printf("| %s | %s | %d | %.3f | %.3f | %.2f | %s | %.3f | %.2f | %s | %.3f | %.0f | %.1f | %.1f | %.1f |"
                " %s | %s | %.2f | %s | %.2f | %s | %.2f |\n",
                f.picture.name().c_str(), f.grid.name().c_str(), f.maxTilt, t, maxOf(f.tilt.seconds), steadiness,
                meets(steadiness, kSteadyTarget), s, t / s, target(ratioTarget, t / s <= ratioTarget).c_str(),
                t - placeNs * pixels * 1e-9, f.megabytes / t, maxOf(f.tilt.peakMiB), above, f.boundMiB,
                target(allowed, above <= allowed).c_str(), f.placePath.c_str(), placeNs,
                target(kPlacementTargetNs, placeNs <= kPlacementTargetNs).c_str(), portableNs,
                target(kPortableTargetNs, portableNs <= kPortableTargetNs).c_str(), median(f.ruleNs));
}

// The tilted join with the large-page hint the libraries give a piece's
// block (8 MiB or more) and with the system's large pages off.
void printLargePages(const std::vector<Figures>& all) {
    std::printf("| picture | grid | largest piece MiB | tilted join s | slowest s | large pages off s | slowest s |"
                " with / off |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Figures& f : all) {
        const double with = median(f.tilt.seconds), off = median(f.tiltPlainPages.seconds);
        std::printf("| %s | %s | %.1f | %.3f | %.3f | %.3f | %.3f | %.2f |\n", f.picture.name().c_str(),
                    f.grid.name().c_str(), f.largestPieceMiB, with, maxOf(f.tilt.seconds), off,
                    maxOf(f.tiltPlainPages.seconds), with / off);
    }
}

// Peak resident memory of slicing and straight joining against a job
// process that does nothing.
void printPeaks(const std::vector<const Figures*>& all) {
    std::printf("| picture | grid | job | peak MiB | above idle MiB | target above idle MiB | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Figures* f : all)
        for (const auto& job : {std::make_pair("slice", &f->slice), std::make_pair("straight join", &f->join)}) {
            const double above = maxOf(job.second->peakMiB) - idleMiB;
            std::printf("| %s | %s | %s | %.1f | %.1f | <= %.0f | %s |\n", f->picture.name().c_str(),
                        f->grid.name().c_str(), job.first, maxOf(job.second->peakMiB), above, kStreamingMiB,
                        meets(above, kStreamingMiB));
        }
}

// Peak resident memory of the tilted join against a job process that does
// nothing, beside the bound the joiner's rule sets and the target.
void printTiltPeaks(const std::vector<const Figures*>& all) {
    std::printf("| picture | grid | peak MiB | above idle MiB | bound above idle MiB | target above idle MiB | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Figures* f : all) {
        const double above = maxOf(f->tilt.peakMiB) - idleMiB;
        const bool single = f->grid.columns == 1 && f->grid.rows == 1;
        const double allowed = single ? kTiltShare * f->sourceMiB + kStreamingMiB : kTiltAboveIdleMiB;
        std::printf("| %s | %s | %.1f | %.1f | %.1f | <= %.1f | %s |\n", f->picture.name().c_str(),
                    f->grid.name().c_str(), maxOf(f->tilt.peakMiB), above, f->boundMiB, allowed,
                    meets(above, allowed));
    }
}

// The cost of one more file: the difference between the finest and the
// coarsest grid, per extra piece.
void printPerPiece(const Figures& coarse, const Figures& fine) {
    const double extra = fine.grid.columns * fine.grid.rows - coarse.grid.columns * coarse.grid.rows;
    std::printf("| job | project us per extra piece | floor us per extra piece | project / floor | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const auto line = [&](const char* job, const Series& pc, const Series& pf, const Series& fc, const Series& ff) {
        const double project = (median(pf.seconds) - median(pc.seconds)) / extra * 1e6;
        const double floor = (median(ff.seconds) - median(fc.seconds)) / extra * 1e6;
        std::printf("| %s | %.1f | %.1f | %.2f | <= %.2f | %s |\n", job, project, floor, project / floor,
                    kPerPieceTarget, meets(project / floor, kPerPieceTarget));
    };
    line("slice", coarse.slice, fine.slice, coarse.floorSlice, fine.floorSlice);
    line("straight join", coarse.join, fine.join, coarse.floorJoin, fine.floorJoin);
}

// The first touch of a fresh 72 MiB block, with the large-page hint the
// libraries give their image blocks and without it: after the machine has
// been idle for a while, and again right after. On a virtual machine that
// hands free memory back to its host, the first touch after idle pays for
// the host giving it back, and a large page, made of a block of free memory
// as large as the host takes back, pays that more often than small ones.
void printFirstTouch(int rounds) {
    constexpr int kIdleSeconds = 8;
    std::vector<double> idle[2], again[2];  // [0] plain, [1] hinted
    for (int round = 0; round < rounds; ++round) {
        const int hinted = round % 2 == 0 ? 1 : 0;
        const std::vector<std::string> job = {"fill", "72", hinted ? "hinted" : "plain"};
        sleep(kIdleSeconds);
        idle[hinted].push_back(std::strtod(must(job).report.c_str(), nullptr));
        again[hinted].push_back(std::strtod(must(job).report.c_str(), nullptr));
    }
    std::printf("\nFirst touch of a fresh 72 MiB block (a byte per 4 KiB page), %d runs each:\n\n", rounds / 2);
    std::printf("| block | after %d s idle, s | slowest s | right after, s | slowest s |\n|---|---|---|---|---|\n",
                kIdleSeconds);
    for (const int hinted : {1, 0})
        std::printf("| %s | %.3f | %.3f | %.3f | %.3f |\n", hinted ? "large-page hint" : "plain malloc",
                    median(idle[hinted]), maxOf(idle[hinted]), median(again[hinted]), maxOf(again[hinted]));
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

void printMachine(int runs) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    std::printf("Machine: %s, %ld cores online, this run on %d of them; %d runs per figure, medians.\n\n",
                cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN), usable, runs);
}

Picture makeSource(const Picture& picture) {
    std::printf("(making %s)\n", picture.name().c_str());
    std::fflush(stdout);
    must({"make", workDir + "/source.bmp", std::to_string(picture.width), std::to_string(picture.height),
          std::to_string(picture.bitCount)});
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--job") == 0) {
        std::FILE* report = fdopen(3, "w");
        if (!report) return 3;
        const int status = bench::runJob(argc - 2, argv + 2, report);
        return std::fclose(report) == 0 ? status : 3;
    }

    bool quick = false;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: bmpgrid_bench [--quick] [--runs N] [--verbose] [DIR]\n");
            return 2;
        } else {
            workDir = argv[i];
        }
    }
    if (runs < 1) runs = quick ? 3 : 7;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) die("cannot find this program's own file");
    program.assign(self, static_cast<std::size_t>(length));
    bool ownDir = false;
    if (workDir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bmpgrid-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) die("cannot create a folder in " + pattern);
        workDir = pattern;
        ownDir = true;
    }

    printMachine(runs);
    idleMiB = must({"idle"}).peakMiB;
    std::printf("A job process that does nothing peaks at %.1f MiB: slicing and straight joining may peak at\n"
                "%.0f MiB above it, the tilted join at %.0f MiB above it, or at 1 x 1 %.1f x the picture + %.0f MiB.\n\n",
                idleMiB, kStreamingMiB, kTiltAboveIdleMiB, kTiltShare, kStreamingMiB);

    // The main figures: 72 MB, 8 x 6, both depths; and the grids on it.
    const Grid coarse{1, 1}, standard{8, 6}, fine{64, 64};
    std::vector<Figures> main, grids, sizes, peaks;
    makeSource({6000, 4000, 24});
    main.push_back(measure({6000, 4000, 24}, standard, runs, true));
    grids.push_back(measure({6000, 4000, 24}, coarse, runs, true));
    grids.push_back(main.back());
    grids.push_back(measure({6000, 4000, 24}, fine, runs, true));
    const Figures steep = measure({6000, 4000, 24}, standard, runs, true, kSteepTilt);
    makeSource({6000, 4000, 32});
    main.push_back(measure({6000, 4000, 32}, standard, runs, true));

    // Doubling the picture's sides, 8 x 6 grid, up to a picture of more
    // than 1 GiB; on the 24-bit ones of 288 MB and more, the peaks of the
    // coarsest and the finest grids too.
    std::vector<Picture> doubling = {{3000, 2000, 24}};
    if (!quick) {
        doubling.push_back({12000, 8000, 24});
        doubling.push_back({12000, 8000, 32});
        doubling.push_back({18000, 20000, 24});
    }
    for (const Picture& p : doubling) {
        const double bytes = 54.0 + static_cast<double>(p.width) * p.height * (p.bitCount / 8);
        // The source, its pieces, the straight and the two tilted outputs
        // and the first tilted one are on disk at once, less than 7 times
        // the source.
        struct statvfs disk {};
        const double room = statvfs(workDir.c_str(), &disk) == 0
                                ? static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize)
                                : 0;
        if (room < 7 * bytes) {
            std::printf("(skipping %s: %.1f GB free in the working folder, %.1f GB needed)\n", p.name().c_str(),
                        room / 1e9, 7 * bytes / 1e9);
            continue;
        }
        makeSource(p);
        sizes.push_back(measure(p, standard, runs, true));
        if (p.width >= 12000 && p.bitCount == 24) {
            peaks.push_back(measurePeaks(p, coarse, 3));
            peaks.push_back(sizes.back());
            peaks.push_back(measurePeaks(p, fine, 3));
        } else {
            peaks.push_back(sizes.back());
        }
    }
    sizes.insert(sizes.begin() + 1, main[0]);
    std::remove((workDir + "/source.bmp").c_str());
    if (ownDir) removeDir(workDir);

    std::printf("\nSlicing and straight joining against the floor:\n\n");
    printJobHeader();
    for (const Figures& f : main) printJobs(f);
    std::printf("\nTilted joining (up to %d degrees; one row at %d) against the straight join of the same pieces:\n\n",
                kMaxTilt, kSteepTilt);
    printTiltHeader();
    for (const Figures& f : main) printTilt(f);
    printTilt(steep);
    std::printf("\nGrids on the 6000x4000 24-bit picture:\n\n");
    printJobHeader();
    for (const Figures& f : grids) printJobs(f);
    std::printf("\n");
    printTiltHeader();
    for (const Figures& f : grids) printTilt(f);
    std::printf("\n");
    printPerPiece(grids.front(), grids.back());
    std::printf("\nPicture sizes doubling, 8x6 grid:\n\n");
    printJobHeader();
    for (const Figures& f : sizes) printJobs(f);
    std::printf("\n");
    printTiltHeader();
    for (const Figures& f : sizes) printTilt(f);
    std::printf("\nPeak memory of slicing and straight joining (a job that does nothing: %.1f MiB):\n\n", idleMiB);
    std::vector<const Figures*> memory;
    for (const Figures& f : grids) memory.push_back(&f);
    memory.push_back(&main[1]);
    for (const Figures& f : peaks) memory.push_back(&f);
    printPeaks(memory);
    std::printf("\nPeak memory of the tilted join (up to %d degrees):\n\n", kMaxTilt);
    printTiltPeaks(memory);
    std::printf("\nThe tilted join with the large-page hint and with the system's large pages off:\n\n");
    printLargePages(sizes);
    std::fflush(stdout);
    printFirstTouch(quick ? 2 : 6);
    return 0;
}
