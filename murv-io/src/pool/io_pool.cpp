#include "murv-io/src/pool/io_pool.hpp"

#include <atomic>
#include <string>

#include "murv-base/src/platform/thread_name.hpp"
#include "murv-io/src/driver/config.hpp"

namespace murv::io {

namespace {

// Worker numbers run on across pools and restarts, as thread names tell them apart.
std::atomic<std::uint64_t> next_worker_number{0};

base::BlockingPool::Options blocking_options(const IoPool::Options& options) {
    base::BlockingPool::Options out;
    out.max_threads = options.ceiling;
    out.keep_alive = options.idle_timeout;
    out.on_thread_start = [] {
        base::platform::set_current_thread_name("murv-io-" + std::to_string(next_worker_number.fetch_add(1)));
    };
    return out;
}

}  // namespace

IoPool::IoPool(Options options) : pool_(blocking_options(options)) {}

std::shared_ptr<IoPool> IoPool::create(Options options) { return std::shared_ptr<IoPool>(new IoPool(options)); }

void IoPool::submit(Job job) {
    // The ticket is dropped: a driver job is never withdrawn.
    (void)pool_.submit(std::move(job));
}

std::shared_ptr<IoPool> io_pool() {
    // Never destroyed: destroying it would drop queued jobs at exit.
    static std::shared_ptr<IoPool>* const pool =
        new std::shared_ptr<IoPool>(IoPool::create(IoPool::Options{.ceiling = io_pool_ceiling()}));
    return *pool;
}

}  // namespace murv::io
