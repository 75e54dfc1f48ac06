// Strips of one picture compressed on several threads and written in
// order: the PNG and the JPEG of a join. The caller cuts the rows into
// strips, hands each over as it is read, and writes each once compressed,
// oldest first; a few strips wait at most, so that memory stays bounded by
// the threads, not by the picture.
#ifndef BMPGRID_CLI_STRIP_POOL_H
#define BMPGRID_CLI_STRIP_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

struct StripPool {
    // Starts `threads` threads (at least one).
    explicit StripPool(int threads);
    StripPool(const StripPool&) = delete;
    StripPool& operator=(const StripPool&) = delete;
    ~StripPool();  // drops what has not begun and waits for the rest

    // Queues `work`, which a thread runs.
    void add(std::function<void()> work);
    // Waits until the oldest work not yet taken back has run, and takes it
    // back; false when none is left.
    bool takeOldest();
    // Work queued and not yet taken back.
    std::size_t pending() const { return order.size(); }
    // Strips in flight at most, for one thread each and two ready to write.
    std::size_t inFlight() const { return pool.size() + 2; }

  private:
    struct Job {
        std::function<void()> work;
        bool done = false;
    };
    void serve();

    std::mutex lock;
    std::condition_variable wanted, finished;
    std::deque<std::shared_ptr<Job>> queue;  // not begun
    std::deque<std::shared_ptr<Job>> order;  // not taken back, oldest first
    bool closing = false;
    std::vector<std::thread> pool;
};

}  // namespace cli

#endif
