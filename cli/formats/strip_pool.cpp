/*
 * Runs queued work on a fixed set of threads while the caller takes results back in the order it
 * added them. Each job sits in two lists: threads pop `queue` under the lock, while `order` is
 * touched without it, so add, takeOldest and pending belong to one calling thread. The done flag,
 * set under the lock, links the two.
 */
#include "strip_pool.h"

#include <algorithm>

namespace cli {

StripPool::StripPool(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) pool.emplace_back([this] { serve(); });
}

StripPool::~StripPool() {
    {
        std::lock_guard<std::mutex> hold(lock);
        closing = true;
        // Emptied so that woken threads find nothing and return; a job already running still
        // finishes before join.
        queue.clear();
    }
    wanted.notify_all();
    for (std::thread& t : pool) t.join();
}

void StripPool::add(std::function<void()> work) {
    std::shared_ptr<Job> job(new Job());
    job->work = std::move(work);
    order.push_back(job);
    {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(job);
    }
    wanted.notify_one();
}

bool StripPool::takeOldest() {
    if (order.empty()) return false;
    const std::shared_ptr<Job> job = order.front();
    {
        std::unique_lock<std::mutex> hold(lock);
        // Later jobs may finish first, so this waits for this job's own flag.
        finished.wait(hold, [&] { return job->done; });
    }
    order.pop_front();
    return true;
}

void StripPool::serve() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> hold(lock);
            wanted.wait(hold, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            job = queue.front();
            queue.pop_front();
        }
        job->work();
        {
            std::lock_guard<std::mutex> hold(lock);
            job->done = true;
        }
        finished.notify_all();
    }
}

}  // namespace cli
