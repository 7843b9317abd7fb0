#include "murv-base/src/runtime/blocking_pool.hpp"

#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/lockfree/queue.hpp>

#include "murv-base/src/runtime/fatal.hpp"

namespace murv::base {

// Parked threads: a thread that finds no work registers in `parked`, looks at the queue once
// more, then sleeps on `wake`. A submitter that takes one registration away (a claim) posts
// one token. So the threads between registering and leaving are always `parked` plus the
// tokens posted or about to be posted, and a thread that cannot take its own registration
// back knows a token is on its way.
struct BlockingPool::State {
  Options options;
  boost::lockfree::queue<Ticket*> queue{256};
  std::atomic<std::size_t> live{0};
  std::atomic<std::size_t> parked{0};
  std::atomic<bool> stopping{false};
  sem_t wake;
  // Only thread exits and shutdown meet here.
  std::mutex exit_mutex;
  std::condition_variable thread_exited;

  State() { sem_init(&wake, 0, 0); }
  ~State() { sem_destroy(&wake); }

  bool take_back_parking() {
    std::size_t now = parked.load();
    while (now > 0) {
      if (parked.compare_exchange_weak(now, now - 1)) return true;
    }
    return false;
  }

  void wait_token() {
    while (sem_wait(&wake) != 0 && errno == EINTR) {
    }
  }

  // False when the keep-alive time passed without a token.
  bool wait_token_for(std::chrono::milliseconds limit) {
    limit = std::min<std::chrono::milliseconds>(limit, std::chrono::hours(24 * 365));
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::nanoseconds(limit).count() + deadline.tv_nsec;
    deadline.tv_sec += static_cast<time_t>(total / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
    for (;;) {
      if (sem_clockwait(&wake, CLOCK_MONOTONIC, &deadline) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  // Runs a popped ticket unless it was withdrawn; the job's captures die here, on this thread.
  static void run(Ticket* raw) {
    std::shared_ptr<Ticket> ticket = std::move(raw->queued_self_);
    int expected = Ticket::queued;
    if (!ticket->state_.compare_exchange_strong(expected, Ticket::running)) return;
    Job job = std::move(ticket->job_);
    ticket.reset();
    job();
  }

  void drop_queued() {
    Ticket* raw = nullptr;
    while (queue.pop(raw)) {
      std::shared_ptr<Ticket> ticket = std::move(raw->queued_self_);
      ticket->withdraw();
    }
  }
};

bool BlockingPool::Ticket::withdraw() {
  int expected = queued;
  if (!state_.compare_exchange_strong(expected, withdrawn)) return false;
  // The pool skips withdrawn tickets, so the job is ours to drop.
  Job dropped = std::move(job_);
  return true;
}

BlockingPool::BlockingPool(Options options) : state_(std::make_shared<State>()) {
  options.max_threads = std::max<std::size_t>(options.max_threads, 1);
  state_->options = std::move(options);
}

BlockingPool::~BlockingPool() { shutdown(std::chrono::milliseconds::max()); }

std::shared_ptr<BlockingPool::Ticket> BlockingPool::submit(Job job) {
  auto ticket = std::shared_ptr<Ticket>(new Ticket(std::move(job)));
  State& state = *state_;
  if (state.stopping.load()) {
    ticket->withdraw();
    return ticket;
  }
  ticket->queued_self_ = ticket;
  state.queue.push(ticket.get());
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // A shutdown that drained the queue before this push left the job to us.
  if (state.stopping.load()) {
    state.drop_queued();
    return ticket;
  }
  if (state.take_back_parking()) {
    sem_post(&state.wake);
    return ticket;
  }
  std::size_t live = state.live.load();
  while (live < state.options.max_threads) {
    if (state.live.compare_exchange_weak(live, live + 1)) {
      try {
        std::thread(thread_main, state_).detach();
      } catch (const std::system_error& e) {
        fatal_stop(std::string("Failed to spawn blocking thread: ") + e.what());
      }
      break;
    }
  }
  // Otherwise every thread is busy and one of them takes the job when it is done.
  return ticket;
}

void BlockingPool::thread_main(std::shared_ptr<State> state) {
  if (state->options.on_thread_start) state->options.on_thread_start();
  Ticket* raw = nullptr;
  for (;;) {
    while (!state->stopping.load() && state->queue.pop(raw)) State::run(raw);
    if (state->stopping.load()) break;

    state->parked.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (state->stopping.load() || state->queue.pop(raw)) {
      if (!state->take_back_parking()) state->wait_token();
      if (raw != nullptr) State::run(std::exchange(raw, nullptr));
      continue;
    }
    if (state->wait_token_for(state->options.keep_alive)) continue;
    // Idle for the whole keep-alive time, unless a submitter claimed this thread meanwhile.
    if (!state->take_back_parking()) {
      state->wait_token();
      continue;
    }
    {
      std::lock_guard lock(state->exit_mutex);
      state->live.fetch_sub(1);
    }
    state->thread_exited.notify_all();
    // A job queued while this thread left may have found the pool full: take it back up.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (state->stopping.load() || !state->queue.pop(raw)) return;
    std::size_t live = state->live.load();
    bool rejoined = false;
    while (live < state->options.max_threads && !rejoined) {
      rejoined = state->live.compare_exchange_weak(live, live + 1);
    }
    if (!rejoined) {
      // A thread started meanwhile; it finds the job.
      state->queue.push(raw);
      return;
    }
    State::run(std::exchange(raw, nullptr));
  }
  {
    std::lock_guard lock(state->exit_mutex);
    state->live.fetch_sub(1);
  }
  state->thread_exited.notify_all();
}

bool BlockingPool::shutdown(std::chrono::milliseconds limit) {
  State& state = *state_;
  state.stopping.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  state.drop_queued();
  for (std::size_t i = 0; i < state.options.max_threads; ++i) sem_post(&state.wake);
  std::unique_lock lock(state.exit_mutex);
  auto done = [&] { return state.live.load() == 0; };
  if (limit == std::chrono::milliseconds::max()) {
    state.thread_exited.wait(lock, done);
    return true;
  }
  return state.thread_exited.wait_for(lock, limit, done);
}

std::size_t BlockingPool::live_threads() const { return state_->live.load(); }

std::size_t BlockingPool::max_threads() const { return state_->options.max_threads; }

}  // namespace murv::base
