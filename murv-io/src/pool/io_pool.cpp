#include "murv-io/src/pool/io_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "murv-io/src/driver/config.hpp"

namespace murv::io {

namespace {

std::atomic<std::uint64_t> next_worker_number{0};

int start_detached_thread(void* (*entry)(void*), void* argument) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, entry, argument);
    pthread_attr_destroy(&attr);
    return rc;
}

struct WorkerStart {
    std::shared_ptr<IoPool> pool;
    std::uint64_t number;
};

}  // namespace

std::shared_ptr<IoPool> IoPool::create(Options options) {
    options.ceiling = std::max<std::size_t>(options.ceiling, 1);
    if (options.start_thread == nullptr) options.start_thread = start_detached_thread;
    return std::shared_ptr<IoPool>(new IoPool(options));
}

void IoPool::submit(Job job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    queue_high_water_ = std::max(queue_high_water_, queue_.size());
    if (idle_ > 0) {
        lock.unlock();
        work_available_.notify_one();
        return;
    }
    if (live_ >= options_.ceiling) return;  // a busy worker takes it when it is free
    ++live_;
    workers_high_water_ = std::max(workers_high_water_, live_);
    lock.unlock();

    auto* start = new WorkerStart{shared_from_this(), next_worker_number.fetch_add(1)};
    if (options_.start_thread(&IoPool::worker_entry, start) == 0) return;
    delete start;

    // No thread: unless a worker is still alive to serve the queue, this thread
    // serves it, all of it, so that no job waits for a start that never comes.
    lock.lock();
    --live_;
    while (live_ == 0 && !queue_.empty()) {
        Job next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        next();
        lock.lock();
    }
}

void* IoPool::worker_entry(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    // Linux keeps 15 bytes of a thread name.
    const std::string name = "murv-io-" + std::to_string(start->number);
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    std::shared_ptr<IoPool> pool = std::move(start->pool);
    start.reset();
    pool->worker_loop();
    return nullptr;
}

void IoPool::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty()) {
            ++idle_;
            const auto deadline = std::chrono::steady_clock::now() + options_.idle_timeout;
            const bool timed_out = work_available_.wait_until(lock, deadline) == std::cv_status::timeout;
            --idle_;
            if (timed_out && queue_.empty()) {
                --live_;
                return;
            }
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // release what the job owned before taking the lock again
        lock.lock();
    }
}

IoPool::Stats IoPool::stats() const {
    std::lock_guard lock(mutex_);
    return Stats{queue_.size(), idle_, live_, queue_high_water_, workers_high_water_};
}

std::shared_ptr<IoPool> io_pool() {
    static const std::shared_ptr<IoPool> pool = IoPool::create(IoPool::Options{.ceiling = io_pool_ceiling()});
    return pool;
}

}  // namespace murv::io
