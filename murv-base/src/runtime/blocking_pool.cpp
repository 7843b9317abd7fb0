#include "murv-base/src/runtime/blocking_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "murv-base/src/runtime/fatal.hpp"

namespace murv::base {

struct BlockingPool::State {
  Options options;
  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable thread_exited;
  std::deque<std::shared_ptr<Ticket>> queue;
  std::size_t live = 0;
  std::size_t idle = 0;
  bool stopping = false;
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
  std::unique_lock lock(state_->mutex);
  if (state_->stopping) {
    lock.unlock();
    ticket->withdraw();
    return ticket;
  }
  state_->queue.push_back(ticket);
  // Idle threads stay counted until they run again, so compare with the whole queue.
  if (state_->queue.size() <= state_->idle) {
    state_->work_ready.notify_one();
    return ticket;
  }
  if (state_->live < state_->options.max_threads) {
    ++state_->live;
    try {
      std::thread(thread_main, state_).detach();
    } catch (const std::system_error& e) {
      fatal_stop(std::string("Failed to spawn blocking thread: ") + e.what());
    }
  }
  return ticket;
}

void BlockingPool::thread_main(std::shared_ptr<State> state) {
  if (state->options.on_thread_start) state->options.on_thread_start();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      std::shared_ptr<Ticket> ticket = std::move(state->queue.front());
      state->queue.pop_front();
      int expected = Ticket::queued;
      if (!ticket->state_.compare_exchange_strong(expected, Ticket::running)) continue;
      lock.unlock();
      Job job = std::move(ticket->job_);
      ticket.reset();
      job();
      job = nullptr;  // the job's captures die on this thread, outside the lock
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    bool woken = state->work_ready.wait_for(lock, state->options.keep_alive, [&] {
      return !state->queue.empty() || state->stopping;
    });
    --state->idle;
    if (!woken) break;  // idle for the whole keep-alive time
  }
  --state->live;
  state->thread_exited.notify_all();
}

bool BlockingPool::shutdown(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  std::deque<std::shared_ptr<Ticket>> dropped = std::move(state_->queue);
  state_->queue.clear();
  state_->work_ready.notify_all();
  auto done = [&] { return state_->live == 0; };
  bool finished;
  if (limit == std::chrono::milliseconds::max()) {
    state_->thread_exited.wait(lock, done);
    finished = true;
  } else {
    finished = state_->thread_exited.wait_for(lock, limit, done);
  }
  lock.unlock();
  for (auto& ticket : dropped) ticket->withdraw();
  return finished;
}

std::size_t BlockingPool::live_threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

std::size_t BlockingPool::max_threads() const { return state_->options.max_threads; }

}  // namespace murv::base
