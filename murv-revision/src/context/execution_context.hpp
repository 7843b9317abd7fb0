#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "murv-base/src/runtime/context.hpp"
#include "murv-base/src/runtime/once_cell.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/context/event_relay.hpp"
#include "murv-revision/src/context/global_args.hpp"
#include "murv-storage/src/fragment/fragment_write_counts.hpp"

namespace murv::revision {

struct PushStats {
  std::atomic<std::uint64_t> fragments{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> revisions{0};
};

// The running call as the engine sees it: its options, its event relay and its statistics. Kept
// in MURV_CONTEXT for the call's task and every task spawned for it; never passed as an argument.
class ExecutionContext final : public base::ContextValue {
 public:
  ExecutionContext(EventRelay relay, MurvGlobalArgs globals)
      : relay_(std::move(relay)), globals_(std::move(globals)) {}

  const EventRelay& relay() const { return relay_; }
  const MurvGlobalArgs& globals() const { return globals_; }

  // Created by the first user; every later user shares it.
  std::shared_ptr<storage::FragmentWriteCounts> commit_stats() const {
    return commit_stats_.get_or_init([] { return std::make_shared<storage::FragmentWriteCounts>(); });
  }
  std::shared_ptr<PushStats> push_stats() const {
    return push_stats_.get_or_init([] { return std::make_shared<PushStats>(); });
  }

  void emit(MurvEvent event) const { relay_.emit(std::move(event)); }

 private:
  EventRelay relay_;
  MurvGlobalArgs globals_;
  mutable base::OnceCell<std::shared_ptr<storage::FragmentWriteCounts>> commit_stats_;
  mutable base::OnceCell<std::shared_ptr<PushStats>> push_stats_;
};

using ExecutionContextHandle = std::shared_ptr<const ExecutionContext>;

// The running call's context. Stops the process when MURV_CONTEXT is unset or holds another type
// (code that needs a call must run inside one).
ExecutionContextHandle current_revision_context();
// The running call's context, or null outside a call.
ExecutionContextHandle try_current_revision_context();

// Options as the readers and writers of stored data see them: off outside a call.
bool current_sync_data();
std::shared_ptr<storage::FragmentWriteCounts> current_commit_stats();

struct SwitchPair {
  bool value = false;
  bool force = false;
};
SwitchPair context_switch(bool value);

inline constexpr std::uint8_t kSwitchAbsent = 2;
// `flags` unchanged when the switch is absent; with the switch present, 0 under the call's force.
std::uint16_t context_switch_value(std::uint16_t flags, std::uint8_t optional_switch);

// Emits a fragmentWrite event in the running call; nothing outside one.
void fragment_write_observer(std::array<std::uint8_t, 16> fragment, bool deduplicated);

// The context of background work outside any call: no event sender, options off.
std::shared_ptr<ExecutionContext> default_execution_context();

// Text as UTF-8, invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Starts `task` with the spawner's MURV_CONTEXT value for its whole run.
template <typename T>
base::JoinHandle<T> spawn_in_context(base::Task<T> task) {
  return base::spawn(std::move(task));
}

// Starts `task` under `context` (background work under a default context, for example).
template <typename T>
base::JoinHandle<T> spawn_with_context(std::shared_ptr<ExecutionContext> context, base::Task<T> task) {
  return base::spawn_on(base::runtime_handle(), std::move(task), base::ContextHandle(std::move(context)));
}

}  // namespace murv::revision
