#pragma once

// A pool of threads for jobs that block. Threads start on demand up to a ceiling, and a thread
// that stays idle for the keep-alive time exits. Queued jobs can be withdrawn until a thread
// picks them up; a running job is never abandoned.
//
// Every runtime worker submits here, so nothing on the way in or out takes a lock: jobs wait in
// a lock-free queue (they start in the order they were queued), a submitter wakes one parked
// thread through a semaphore only when one is parked, and a woken thread keeps taking jobs
// until the queue is empty.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace murv::base {

class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 1;  // at least 1 is used
    std::chrono::milliseconds keep_alive{10000};
    // Runs first on every new thread (names it, marks it as the runtime's).
    std::function<void()> on_thread_start;
  };

  using Job = std::move_only_function<void()>;

  // One submitted job; keep it to withdraw the job while it waits.
  class Ticket {
   public:
    // True when the job had not started and now never will.
    bool withdraw();
    bool was_withdrawn() const { return state_.load() == withdrawn; }

   private:
    friend class BlockingPool;
    enum : int { queued, running, withdrawn };
    explicit Ticket(Job job) : job_(std::move(job)) {}
    Job job_;
    // The queue's reference while the ticket waits in it.
    std::shared_ptr<Ticket> queued_self_;
    std::atomic<int> state_{queued};
  };

  explicit BlockingPool(Options options);
  // Stops taking jobs and waits for running ones (see shutdown).
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the job. After shutdown the job is dropped unrun and the ticket reports it withdrawn.
  std::shared_ptr<Ticket> submit(Job job);

  // Drops queued jobs, lets idle threads exit and waits up to `limit` for running jobs to end.
  // Returns false when some thread was still busy at the limit (it finishes on its own).
  bool shutdown(std::chrono::milliseconds limit);

  std::size_t live_threads() const;
  std::size_t max_threads() const;

 private:
  struct State;
  static void thread_main(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace murv::base
