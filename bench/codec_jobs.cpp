// bmpgrid_codec_bench: the tool's PNG and JPEG jobs, timed as a user runs
// them, beside a decode-only row (each format's own floor: libspng or
// libjpeg reading every row and nothing more).
//
//   bmpgrid_codec_bench BMPGRID WORKDIR [WIDTH HEIGHT [COLUMNS ROWS]]
//
// Draws a photograph-like picture (a smooth gradient with fine noise),
// WIDTH x HEIGHT (default 8000 x 6000), into WORKDIR, makes a PNG and a
// JPEG of it with the tool, and runs every job 3 times (or as often as
// BMPGRID_BENCH_RUNS says, 1 to 9), each in a fresh process whose peak
// resident memory the kernel counts: slicing to BMP, PNG and JPEG pieces
// (encoding jobs on all the tool's threads and on one) and joining BMP
// pieces to PNG and JPEG. The same jobs are done by Pillow
// and by libvips (bench/imaging_jobs.py, in fresh processes too) where a
// Python with them is found, and the table sets the tool's medians beside
// theirs and beside the goals.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <spng.h>

namespace {

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs `args` (args[0] the program, looked up on PATH when it has no
// slash) with its output going nowhere, and BMPGRID_THREADS set when
// `threads` is not empty.
Run runProcess(const std::vector<std::string>& args, const std::string& threads) {
    Run run;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        if (threads.empty()) unsetenv("BMPGRID_THREADS"); else setenv("BMPGRID_THREADS", threads.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;  // ru_maxrss counts KiB
    return run;
}

// A 24-bit bottom-up BMP: smooth waves in each channel and noise of a few
// levels, which is what makes photographs hard to compress.
bool drawPicture(const std::string& path, int width, int height) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    const std::uint64_t size = 54 + std::uint64_t(stride) * std::uint64_t(height);
    unsigned char header[54] = {'B', 'M'};
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(2, size > 0xFFFFFFFFu ? 0 : std::uint32_t(size));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    header[26] = 1;
    header[28] = 24;
    bool ok = std::fwrite(header, 1, 54, out) == 54;
    std::vector<unsigned char> row(stride, 0);
    std::uint32_t random = 12345;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            random = random * 1664525u + 1013904223u;
            const int noise = int((random >> 24) % 13) - 6;
            const int v[3] = {int(128 + 100 * std::sin(6.0 * fx + 2 * fy)) + noise,
                              int(128 + 90 * std::cos(4.0 * fy - 3 * fx)) + noise * 3 / 4,
                              int(40 + 180 * fx * fy) - noise / 2};
            for (int c = 0; c < 3; ++c) row[std::size_t(x) * 3 + std::size_t(c)] = std::uint8_t(std::clamp(v[c], 0, 255));
        }
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && ok;
}

// The floor of reading a PNG: every row decoded, as the tool asks libspng
// for them (8-bit RGBA, a row at a time), and dropped.
int decodePng(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    spng_ctx* ctx = spng_ctx_new(0);
    if (!in || !ctx || spng_set_png_file(ctx, in)) return 1;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(ctx, &ihdr) ||
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return 1;
    std::vector<unsigned char> row(std::size_t(ihdr.width) * 4);
    int code = 0;
    do {
        code = spng_decode_row(ctx, row.data(), row.size());
    } while (code == 0);
    spng_ctx_free(ctx);
    std::fclose(in);
    return code == SPNG_EOI ? 0 : 1;
}

// The floor of reading a JPEG: libjpeg's scanlines as the tool takes them
// (blue, green, red; the default, exact DCT).
int decodeJpeg(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return 1;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    std::vector<unsigned char> row(std::size_t(info.output_width) * std::size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows = row.data();
        jpeg_read_scanlines(&info, &rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return 0;
}

struct Job {
    std::string name;
    std::vector<std::string> args;
    std::string threads;  // BMPGRID_THREADS, or empty for the tool's own choice
    std::string floor;    // the decode-only row it is set against, or empty
    std::string cleanup;  // a folder or file removed before each run
    bool encodes = false;  // writes PNG or JPEG, where the goal is half the libraries' time
    // The same job for bench/imaging_jobs.py, the words after the
    // library's name; empty where the libraries have no row.
    std::vector<std::string> library;
};

struct Timing {
    bool ok = true;
    double median = 0, fastest = 0, peakMiB = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void removeAll(const std::string& path) {
    if (path.empty()) return;
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path.c_str());
}

std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// Runs a job `runs` times, `cleanup` removed before each run and after.
Timing timeRuns(const std::vector<std::string>& args, const std::string& threads, const std::string& cleanup,
                int runs) {
    Timing timing;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        removeAll(cleanup);
        const Run run = runProcess(args, threads);
        timing.ok = timing.ok && run.ok;
        seconds.push_back(run.seconds);
        timing.peakMiB = std::max(timing.peakMiB, run.peakMiB);
    }
    removeAll(cleanup);
    timing.median = median(seconds);
    timing.fastest = *std::min_element(seconds.begin(), seconds.end());
    return timing;
}

// An imaging library the jobs are set against, and the Python that has it
// (empty when none does). Debian puts its Python modules where the
// system's own interpreter finds them, which need not be the first
// python3 on PATH.
struct Library {
    const char* name;
    const char* argument;  // what bench/imaging_jobs.py calls it
    const char* packages;  // what Debian installs it with
    std::string python;
};

std::string findPython(const std::string& script, const char* library) {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (runProcess({python, script, library, "probe"}, "").ok) return python;
    return "";
}

std::string timeCell(const Timing& t) {
    if (!t.ok) return "FAILED";
    char text[48];
    std::snprintf(text, sizeof text, "%.2f (%.2f)", t.median, t.fastest);
    return text;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string megabytes(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// The threads the tool encodes on: BMPGRID_THREADS, else the machine's
// hardware threads up to 8, as the tool counts them (all of the machine's,
// not only those it is pinned to).
int toolThreads(const std::string& threads) {
    if (!threads.empty()) return std::atoi(threads.c_str());
    return int(std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u));
}

int allowedCpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return int(std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode-png") == 0) return decodePng(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--decode-jpeg") == 0) return decodeJpeg(argv[2]);
    if (argc != 3 && argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s BMPGRID WORKDIR [WIDTH HEIGHT [COLUMNS ROWS]]\n", argv[0]);
        return 2;
    }
    const std::string tool = argv[1], work = argv[2];
    const int width = argc > 3 ? std::atoi(argv[3]) : 8000, height = argc > 3 ? std::atoi(argv[4]) : 6000;
    const std::string columns = argc > 5 ? argv[5] : "8", rows = argc > 5 ? argv[6] : "6";
    const std::string self = argv[0][0] == '/' ? argv[0] : std::string(getcwd(nullptr, 0)) + "/" + argv[0];
    // BMPGRID_BENCH_RUNS (1 to 9) runs of each job in place of 3, for the
    // pictures on which the libraries take minutes.
    const char* runsAsked = std::getenv("BMPGRID_BENCH_RUNS");
    const int runs = runsAsked && std::atoi(runsAsked) >= 1 && std::atoi(runsAsked) <= 9 ? std::atoi(runsAsked) : 3;
    const std::string script = BMPGRID_IMAGING_JOBS;
    Library libraries[] = {{"Pillow", "pillow", "python3-pil", ""},
                           {"libvips", "vips", "gir1.2-vips-8.0 python3-gi", ""}};
    for (Library& library : libraries) library.python = findPython(script, library.argument);

    mkdir(work.c_str(), 0700);
    // The jobs' temporary files (the tool's private copies, libvips' decoded
    // pictures) go into WORKDIR, where no other program's leftovers make the
    // tool's look for stale private folders of its own take longer.
    const std::string temporary = work + "/tmp";
    mkdir(temporary.c_str(), 0700);
    setenv("TMPDIR", temporary.c_str(), 1);
    const std::string bmp = work + "/picture.bmp", png = work + "/picture.png", jpeg = work + "/picture.jpg";
    if (!drawPicture(bmp, width, height)) {
        std::fprintf(stderr, "cannot write %s\n", bmp.c_str());
        return 1;
    }
    // The PNG and the JPEG sources, written by the tool itself.
    for (const char* format : {"png", "jpeg"}) {
        const std::string dir = work + "/source-" + format;
        removeAll(dir);
        if (!runProcess({tool, "slice", "-q", bmp, "1", "1", dir, "--format", format}, "").ok) {
            std::fprintf(stderr, "cannot make the %s source\n", format);
            return 1;
        }
        const std::string made = dir + (std::string(format) == "png" ? "/piece_0_0.png" : "/piece_0_0.jpg");
        std::rename(made.c_str(), (std::string(format) == "png" ? png : jpeg).c_str());
        removeAll(dir);
    }
    const std::string pieces = work + "/pieces", bmpPieces = work + "/bmp-pieces", joined = work + "/joined";
    removeAll(bmpPieces);
    if (!runProcess({tool, "slice", "-q", bmp, columns, rows, bmpPieces}, "").ok) return 1;

    std::vector<Job> jobs;
    jobs.push_back({"decode-only PNG (floor)", {self, "--decode-png", png}, "", "", "", false, {}});
    jobs.push_back({"decode-only JPEG (floor)", {self, "--decode-jpeg", jpeg}, "", "", "", false, {}});
    const auto slices = [&](const std::string& from, const std::string& label, const std::string& floor) {
        for (const char* format : {"bmp", "png", "jpeg"}) {
            const std::string f = format;
            const std::string to = f == "bmp" ? "BMP" : f == "png" ? "PNG" : "JPEG";
            std::vector<std::string> args = {tool, "slice", "-q", from, columns, rows, pieces};
            if (f != "bmp") args.insert(args.end(), {"--format", format});
            const std::vector<std::string> library = {"slice", from, columns, rows, pieces, format};
            for (const char* threads : {"", "1"}) {
                // A slice to BMP pieces encodes nothing, so one thread is all it has.
                if (f == "bmp" && *threads) continue;
                jobs.push_back({"slice " + label + " to " + to + " pieces" + (*threads ? ", 1 thread" : ""), args,
                                threads, floor, pieces, f != "bmp", library});
            }
        }
    };
    slices(png, "PNG", "decode-only PNG (floor)");
    slices(jpeg, "JPEG", "decode-only JPEG (floor)");
    for (const char* format : {"png", "jpeg"}) {
        const std::string to = std::string(format) == "png" ? "PNG" : "JPEG";
        jobs.push_back({"slice BMP to " + to + " pieces",
                        {tool, "slice", "-q", bmp, columns, rows, pieces, "--format", format}, "", "", pieces, true,
                        {"slice", bmp, columns, rows, pieces, format}});
    }
    for (const char* ending : {".png", ".jpg"}) {
        const std::string out = joined + ending;
        jobs.push_back({std::string("join BMP pieces to ") + (std::string(ending) == ".png" ? "PNG" : "JPEG"),
                        {tool, "join", "-q", bmpPieces, columns, rows, out}, "", "", out, true,
                        {"join", bmpPieces, columns, rows, out}});
    }

    std::printf("%d x %d picture (%.0f MB as BMP; PNG %.1f MB, JPEG %.1f MB), grid %s x %s, "
                "%d of %u hardware threads allowed, median (fastest) of %d runs\n",
                width, height, double(fileSize(bmp)) / 1e6, double(fileSize(png)) / 1e6,
                double(fileSize(jpeg)) / 1e6, columns.c_str(), rows.c_str(), allowedCpus(),
                std::thread::hardware_concurrency(), runs);
    for (const Library& library : libraries)
        std::printf("%s: %s\n", library.name,
                    library.python.empty() ? (std::string("not installed (Debian: ") + library.packages + ")").c_str()
                                           : ("run by " + library.python + " bench/imaging_jobs.py").c_str());
    std::printf("\n| job | tool s | Pillow s | libvips s | tool / faster | tool / decode-only | tool MiB | "
                "Pillow MiB | libvips MiB | goals |\n|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::pair<std::string, double>> floors;
    std::vector<std::pair<std::string, std::vector<Timing>>> done;  // the libraries' runs of each job, once
    for (const Job& job : jobs) {
        const Timing t = timeRuns(job.args, job.threads, job.cleanup, runs);
        if (job.floor.empty() && job.library.empty()) floors.emplace_back(job.name, t.median);
        // The libraries' runs: a job's second row (on one thread) reuses them.
        std::string key;
        for (const std::string& a : job.library) key += a + " ";
        std::vector<Timing> theirs;
        for (const auto& d : done)
            if (d.first == key) theirs = d.second;
        if (theirs.empty() && !job.library.empty()) {
            for (const Library& library : libraries) {
                std::vector<std::string> args = {library.python, script, library.argument};
                args.insert(args.end(), job.library.begin(), job.library.end());
                theirs.push_back(library.python.empty() ? Timing{false, 0, 0, 0}
                                                        : timeRuns(args, "", job.cleanup, runs));
            }
            done.emplace_back(key, theirs);
        }
        std::string cells[2][2];  // seconds and MiB, of each library
        double faster = 0;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const bool installed = !libraries[i].python.empty();
            cells[i][0] = installed ? timeCell(theirs[i]) : "not installed";
            cells[i][1] = installed && theirs[i].ok ? megabytes(theirs[i].peakMiB) : "";
            if (installed && theirs[i].ok && (faster == 0 || theirs[i].median < faster)) faster = theirs[i].median;
        }
        double floor = 0;
        for (const auto& f : floors)
            if (f.first == job.floor) floor = f.second;
        std::string goals;
        const auto goal = [&](const std::string& name, bool met) {
            goals += (goals.empty() ? "" : ", ") + name + (met ? " met" : " NOT met");
        };
        if (!job.library.empty()) {
            if (faster > 0) goal("<= 1 x", t.median <= faster);
            if (faster > 0 && job.encodes) goal("<= 0.5 x", t.median <= 0.5 * faster);
            if (!job.encodes && floor > 0) goal("<= 1.3 x floor", t.median <= 1.3 * floor);
            const int limit = 48 + 8 * toolThreads(job.threads);
            goal("<= " + std::to_string(limit) + " MiB", t.peakMiB <= limit);
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", job.name.c_str(), timeCell(t).c_str(),
                    cells[0][0].c_str(), cells[1][0].c_str(), faster > 0 ? number(t.median / faster).c_str() : "",
                    floor > 0 ? number(t.median / floor).c_str() : "", megabytes(t.peakMiB).c_str(),
                    cells[0][1].c_str(), cells[1][1].c_str(), goals.c_str());
        std::fflush(stdout);
    }
    removeAll(bmpPieces);
    rmdir(temporary.c_str());
    return 0;
}
