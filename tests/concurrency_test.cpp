// Slicing and straight joining touch no shared state: calls on different
// data run side by side and every one of them gets its own right answer.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mosarel.h"
#include "support/bmp_fixture.h"
#include "support/test_env.h"
#include "tessivo.h"

namespace {

using namespace fixture;

TEST(Concurrency, SliceAndJoinOnManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    ScratchDir dir;
    std::vector<std::string> failures(kThreads);
    std::atomic<int> ready{0};

    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread its own shape, depth, row order and grid.
            const Shape shape{9 + t * 3, 5 + t, t % 2 ? 32 : 24, t % 3 == 0, 40, 0, t};
            const std::string base = dir / ("t" + std::to_string(t));
            makeDir(base + "/pieces");
            const Bytes source = makeBmp(shape);
            writeFile(base + "/src.bmp", source);
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                const int columns = 1 + (t + round) % 4, rows = 1 + (t * 2 + round) % 5;
                if (Parvex(wide(base + "/src.bmp").c_str(), columns, rows, wide(base + "/pieces").c_str()) != 999 ||
                    BMPJoin(wide(base + "/pieces/").c_str(), columns, rows, wide(base + "/out.bmp").c_str(), 0) !=
                        999) {
                    failures[std::size_t(t)] = "a call failed";
                    return;
                }
                const Decoded d = decode(readFile(base + "/out.bmp"));
                const int bpp = shape.bitCount / 8;
                for (int y = 0; y < shape.height; ++y)
                    for (int x = 0; x < shape.width; ++x)
                        for (int ch = 0; ch < bpp; ++ch)
                            if (d.at(x, y, ch) != pixelByte(x, y, ch, t)) {
                                failures[std::size_t(t)] = "pixel " + std::to_string(x) + "," + std::to_string(y);
                                return;
                            }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    testing::internal::GetCapturedStdout();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[std::size_t(t)], "") << "thread " << t;
}

// One thread slices two pictures of one size by turns into one folder while
// another joins that folder again and again: every piece a join reads is
// one slice's whole piece, never a mix or a part of one, so every join
// succeeds and each of its cells is wholly one picture's or the other's.
TEST(Concurrency, AJoinDuringASliceOfTheSameFolderReadsOnlyWholePieces) {
    constexpr int kSlices = 40;
    constexpr int kGrid = 4;
    const Shape first{64, 48, 24, false, 40, 0, 1};
    Shape second = first;
    second.tag = 2;
    ScratchDir dir;
    writeFile(dir / "a.bmp", makeBmp(first));
    writeFile(dir / "b.bmp", makeBmp(second));
    makeDir(dir / "pieces");
    testing::internal::CaptureStdout();
    if (Parvex(wide(dir / "a.bmp").c_str(), kGrid, kGrid, wide(dir / "pieces").c_str()) != 999) FAIL();
    std::atomic<bool> slicing{true};
    std::string sliceFailure;
    std::thread slicer([&] {
        for (int k = 0; k < kSlices; ++k)
            if (Parvex(wide(dir / (k % 2 ? "a.bmp" : "b.bmp")).c_str(), kGrid, kGrid, wide(dir / "pieces").c_str()) !=
                999)
                sliceFailure = "slice " + std::to_string(k) + " failed";
        slicing = false;
    });
    int joins = 0;
    std::string joinFailure;
    while (slicing && joinFailure.empty()) {
        ++joins;
        if (BMPJoin(wide(dir / "pieces/").c_str(), kGrid, kGrid, wide(dir / "out.bmp").c_str(), 0) != 999) {
            joinFailure = "join " + std::to_string(joins) + " failed";
            break;
        }
        const Decoded d = decode(readFile(dir / "out.bmp"));
        // Cells of 16 x 12 pixels: each must match one tag throughout.
        for (int cell = 0; cell < kGrid * kGrid && joinFailure.empty(); ++cell) {
            const int x0 = (cell % kGrid) * 16, y0 = (cell / kGrid) * 12;
            const int tag = d.at(x0, y0, 0) == pixelByte(x0, y0, 0, 1) ? 1 : 2;
            for (int y = y0; y < y0 + 12; ++y)
                for (int x = x0; x < x0 + 16; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        if (d.at(x, y, ch) != pixelByte(x, y, ch, tag))
                            joinFailure = "join " + std::to_string(joins) + ": a torn piece in cell " +
                                          std::to_string(cell);
        }
    }
    slicer.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sliceFailure, "");
    EXPECT_EQ(joinFailure, "");
    EXPECT_GT(joins, 0);
}

}  // namespace
