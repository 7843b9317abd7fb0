// The driver's pool: order, ceiling, names and idle workers leaving.

#include <pthread.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "murv-io/src/pool/io_pool.hpp"

namespace murv::io {
namespace {

std::string current_thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(IoPoolTest, OneWorkerRunsJobsInQueueOrder) {
    auto pool = IoPool::create({.ceiling = 1});
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::string> names;
    std::promise<void> all_done;
    // The first job holds the only worker until every other job is queued.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 10; ++i) {
        pool->submit([&, i, released] {
            if (i == 0) released.wait();
            std::lock_guard lock(mutex);
            order.push_back(i);
            names.push_back(current_thread_name());
            if (i == 9) all_done.set_value();
        });
    }
    release.set_value();
    all_done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (const std::string& name : names) EXPECT_EQ(name, names.front());
    EXPECT_EQ(names.front().rfind("murv-io-", 0), 0u) << names.front();
}

TEST(IoPoolTest, JobsRunInParallelUpToTheCeiling) {
    auto pool = IoPool::create({.ceiling = 3});
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::future<void>> done;
    for (int i = 0; i < 6; ++i) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        pool->submit([&, finished] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            finished->set_value();
        });
    }
    for (auto& f : done) f.wait();
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2);
    EXPECT_LE(pool->live_threads(), 3u);
}

TEST(IoPoolTest, IdleWorkersLeaveAndLaterJobsGetANewWorker) {
    auto pool = IoPool::create({.ceiling = 1, .idle_timeout = std::chrono::milliseconds(30)});
    auto name_of_next_job = [&] {
        std::promise<std::string> name;
        auto future = name.get_future();
        pool->submit([&name] { name.set_value(current_thread_name()); });
        return future.get();
    };
    const std::string first = name_of_next_job();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pool->live_threads() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(pool->live_threads(), 0u);
    const std::string second = name_of_next_job();
    const auto number = [](const std::string& name) { return std::stoul(name.substr(std::string("murv-io-").size())); };
    EXPECT_GT(number(second), number(first));
}

}  // namespace
}  // namespace murv::io
