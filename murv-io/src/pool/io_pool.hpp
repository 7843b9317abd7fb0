#pragma once
// The driver's own pool of blocking I/O threads ("murv-io-{n}"), on the
// runtime's blocking pool. Every file call of the driver runs here as one job;
// a queued job always runs to its end, also when nobody waits for it any more.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "murv-base/src/runtime/blocking_pool.hpp"

namespace murv::io {

class IoPool {
public:
    using Job = base::BlockingPool::Job;

    struct Options {
        // The most workers alive at once (at least 1).
        std::size_t ceiling = 1;
        // A worker without work for this long leaves.
        std::chrono::milliseconds idle_timeout{10'000};
    };

    static std::shared_ptr<IoPool> create(Options options);

    // Queues a job; wakes an idle worker or starts one below the ceiling. Never
    // waits for I/O. Jobs start in the order they were queued.
    void submit(Job job);

    std::size_t ceiling() const { return pool_.max_threads(); }
    std::size_t live_threads() const { return pool_.live_threads(); }

private:
    explicit IoPool(Options options);
    base::BlockingPool pool_;
};

// The process-wide pool, created on first use with the ceiling recorded by the
// runtime's thread budget, or with the configured pool size when none is recorded.
std::shared_ptr<IoPool> io_pool();

}  // namespace murv::io
