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

}  // namespace
