#pragma once

// The shared record of the sub-tasks of one parallel step: how many are still running and the
// error of the first one that failed. The waiter is woken once, when the last member ends, even
// if it starts waiting only afterwards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "murv-base/src/runtime/notify.hpp"

namespace murv::base {

template <typename Error>
struct TaskGroup {
  explicit TaskGroup(std::uint64_t member_count) : members(member_count) {}

  Notify signal;
  std::atomic<std::uint64_t> members;
  std::mutex lock;
  std::optional<Error> first_error;

  // Waits for the last member to end and returns the first error, if any.
  Task<std::optional<Error>> wait() {
    co_await signal.notified();
    std::lock_guard guard(lock);
    co_return std::move(first_error);
  }
};

// Counts one member out; the last one wakes the waiter.
template <typename Error>
void release_group_member(TaskGroup<Error>& group) {
  if (group.members.fetch_sub(1, std::memory_order_acq_rel) == 1) group.signal.notify_one();
}

// What a member does when it ends: keep its error when it is the first, then count out.
template <typename Error>
void end_group_member(const std::shared_ptr<TaskGroup<Error>>& group, std::optional<Error> error) {
  if (error) {
    std::lock_guard guard(group->lock);
    if (!group->first_error) group->first_error = std::move(error);
  }
  release_group_member(*group);
}

}  // namespace murv::base
