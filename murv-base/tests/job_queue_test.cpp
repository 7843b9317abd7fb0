#include "murv-base/src/runtime/job_queue.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace murv::base {
namespace {

TEST(JobQueue, KeepsOrderWhileTheRingHasRoomAndLosesNothingWhenItSpills) {
  JobQueue<int> queue(4);
  std::vector<int> values(10);
  for (int& v : values) queue.push(&v);  // six of them spill
  int* got = nullptr;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(queue.pop(got));
    EXPECT_EQ(got, &values[i]);
  }
  for (int i = 4; i < 10; ++i) {
    ASSERT_TRUE(queue.pop(got));
    EXPECT_EQ(got, &values[i]);
  }
  EXPECT_FALSE(queue.pop(got));
}

TEST(JobQueue, ManyProducersAndConsumersTakeEachValueOnce) {
  for (std::size_t capacity : {std::size_t{2}, std::size_t{1024}}) {
    SCOPED_TRACE(capacity);
    JobQueue<int> queue(capacity);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 20000;
    std::vector<int> values(kProducers * kPerProducer);
    std::vector<std::atomic<int>> taken(values.size());
    std::atomic<int> popped{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) queue.push(&values[p * kPerProducer + i]);
      });
    }
    for (int c = 0; c < 4; ++c) {
      threads.emplace_back([&] {
        int* got = nullptr;
        while (popped.load() < static_cast<int>(values.size())) {
          if (!queue.pop(got)) {
            std::this_thread::yield();
            continue;
          }
          taken[got - values.data()].fetch_add(1);
          popped.fetch_add(1);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i].load(), 1) << i;
  }
}

}  // namespace
}  // namespace murv::base
