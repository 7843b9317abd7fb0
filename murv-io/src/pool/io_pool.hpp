#pragma once
// The driver's own pool of blocking I/O threads. Every file call of the driver
// runs here as one job; a queued job always runs to its end, also when nobody
// waits for it any more.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace murv::io {

class IoPool : public std::enable_shared_from_this<IoPool> {
public:
    using Job = std::move_only_function<void()>;
    // Starts a detached thread running entry(argument); returns 0 or an error number.
    using ThreadStarter = int (*)(void* (*entry)(void*), void* argument);

    struct Options {
        // The most workers alive at once (at least 1).
        std::size_t ceiling = 1;
        // A worker without work for this long leaves.
        std::chrono::milliseconds idle_timeout{10'000};
        ThreadStarter start_thread = nullptr;  // null: a detached pthread
    };

    static std::shared_ptr<IoPool> create(Options options);

    // Queues a job; wakes an idle worker or starts one below the ceiling. Never
    // waits for I/O. When no worker can be started and none is alive, the
    // submitting thread runs the queue empty itself.
    void submit(Job job);

    struct Stats {
        std::size_t queued = 0;
        std::size_t idle = 0;
        std::size_t live = 0;
        std::size_t queue_high_water = 0;
        std::size_t workers_high_water = 0;
    };
    Stats stats() const;
    std::size_t ceiling() const { return options_.ceiling; }

private:
    explicit IoPool(Options options) : options_(options) {}
    static void* worker_entry(void* argument);
    void worker_loop();

    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable work_available_;
    std::deque<Job> queue_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    std::size_t queue_high_water_ = 0;
    std::size_t workers_high_water_ = 0;
};

// The process-wide pool, created on first use with the ceiling recorded by the
// runtime's thread budget, or with io_pool_size() when none is recorded.
std::shared_ptr<IoPool> io_pool();

}  // namespace murv::io
