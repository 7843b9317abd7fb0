#pragma once

// A set of tasks whose outcomes are taken in the order they finish. Destroying the set
// cancels every task still running in it.
//
//   JoinSet<int> set;
//   set.spawn(work(1));
//   set.spawn(work(2));
//   while (auto done = co_await set.join_next()) use(unwrap_join(std::move(*done)));

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/src/runtime/waker.hpp"

namespace murv::base {

template <typename T>
class JoinSet {
 public:
  JoinSet() : state_(std::make_shared<State>()) {}
  ~JoinSet() { abort_all(); }
  JoinSet(const JoinSet&) = delete;
  JoinSet& operator=(const JoinSet&) = delete;
  JoinSet(JoinSet&&) = default;

  // On the caller's runtime (the main runtime outside every runtime), with the caller's context.
  void spawn(Task<T> task) { spawn_on(runtime_handle(), std::move(task)); }

  void spawn_on(const RuntimeHandle& runtime, Task<T> task) {
    JoinHandle<T> handle = murv::base::spawn_on(runtime, std::move(task));
    std::uint64_t id;
    {
      std::lock_guard lock(state_->mutex);
      id = state_->next_id++;
      state_->running.emplace(id, handle);
    }
    std::weak_ptr<State> weak = state_;
    handle.on_finish([weak, id] {
      if (auto state = weak.lock()) state->finished(id);
    });
  }

  // The next outcome, waiting for one; nothing when the set holds no task.
  Task<std::optional<JoinResult<T>>> join_next() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->done.empty()) co_return state->pop_done_locked();
        if (state->running.empty()) co_return std::nullopt;
      }
      auto ready = [](const auto& s) { return !s.done.empty() || s.running.empty(); };
      auto slot = [](auto& s) -> auto& { return s.waiter; };
      co_await detail::park_until(state, ready, slot);
    }
  }

  // An outcome of a task that has already finished, without waiting.
  std::optional<JoinResult<T>> try_join_next() {
    std::lock_guard lock(state_->mutex);
    if (state_->done.empty()) return std::nullopt;
    return state_->pop_done_locked();
  }

  // Asks every running task to stop; their outcomes (cancelled) still arrive through join_next.
  void abort_all() {
    if (!state_) return;
    std::map<std::uint64_t, JoinHandle<T>> running;
    {
      std::lock_guard lock(state_->mutex);
      running = state_->running;
    }
    for (auto& [id, handle] : running) handle.abort();
  }

  // Tasks in the set: running, or finished and not yet taken.
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->running.size() + state_->done.size();
  }
  bool empty() const { return size() == 0; }

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, JoinHandle<T>> running;
    std::deque<JoinHandle<T>> done;
    detail::WakerPtr waiter;

    void finished(std::uint64_t id) {
      detail::WakerPtr waker;
      {
        std::lock_guard lock(mutex);
        auto it = running.find(id);
        if (it == running.end()) return;
        done.push_back(std::move(it->second));
        running.erase(it);
        waker = std::move(waiter);
      }
      if (waker) waker->wake();
    }

    JoinResult<T> pop_done_locked() {
      JoinHandle<T> handle = std::move(done.front());
      done.pop_front();
      return std::move(*handle.try_join());
    }
  };

  std::shared_ptr<State> state_;
};

}  // namespace murv::base
