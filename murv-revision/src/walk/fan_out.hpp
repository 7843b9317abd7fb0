#pragma once
// How a tree walk spreads over its folders: each step handles one item and answers
// the items below it; each of those runs as a task of its own while the given
// process-wide permits last, and inside the current task when none is free. A step's
// walk ends only after every walk below it has ended; the first error wins.

#include <optional>
#include <utility>
#include <vector>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::revision {

template <class Set, class Item, class Step>
base::Task<error_set::Result<void, Set>> fan_out_walk(base::Semaphore& permits, Item item, Step step);

namespace detail {

template <class Set, class Item, class Step>
base::Task<error_set::Result<void, Set>> fan_out_subtask(base::SemaphorePermit permit, base::Semaphore& permits,
                                                         Item item, Step step) {
  auto result = co_await fan_out_walk<Set>(permits, std::move(item), std::move(step));
  { [[maybe_unused]] auto released = std::move(permit); }
  co_return result;
}

}  // namespace detail

template <class Set, class Item, class Step>
base::Task<error_set::Result<void, Set>> fan_out_walk(base::Semaphore& permits, Item item, Step step) {
  using Result = error_set::Result<void, Set>;
  auto below = co_await step(std::move(item));
  if (!below) co_return std::unexpected(std::move(below.error()));
  base::JoinSet<Result> started;
  std::optional<Set> failure;
  for (Item& child : *below) {
    auto permit = permits.try_acquire();
    if (permit) {
      started.spawn(detail::fan_out_subtask<Set>(std::move(*permit), permits, std::move(child), step));
      continue;
    }
    auto inline_result = co_await fan_out_walk<Set>(permits, std::move(child), step);
    if (!inline_result) {
      failure = std::move(inline_result.error());
      break;
    }
  }
  while (auto done = co_await started.join_next()) {
    if (failure) continue;
    if (!*done) {
      failure = storage::task_failed_error<Set>(done->error(), "Task failure");
    } else if (!**done) {
      failure = std::move((**done).error());
    }
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return Result{};
}

}  // namespace murv::revision
