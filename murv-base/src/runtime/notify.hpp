#pragma once

// Wakes waiting tasks. notify_one wakes the longest waiter or, when nobody waits, keeps one
// permit so the next waiter does not sleep (permits do not add up). notify_waiters wakes every
// current waiter and keeps nothing.

#include <memory>

#include "murv-base/src/runtime/task.hpp"

namespace murv::base {

namespace detail {
struct NotifyState;
}

class Notify {
 public:
  Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Returns once notified; a cancelled wait leaves the queue and consumes nothing.
  Task<void> notified();
  void notify_one();
  void notify_waiters();

 private:
  std::shared_ptr<detail::NotifyState> state_;
};

}  // namespace murv::base
