#include "murv-revision/src/context/execution_context.hpp"

#include "murv-base/src/runtime/fatal.hpp"
#include "murv-error-set/src/text/utf8.hpp"

namespace murv::revision {

ExecutionContextHandle current_revision_context() {
  base::ContextHandle held = base::try_current_context_handle();
  if (!held) base::fatal_stop("cannot access a task-local storage value without setting it first");
  auto context = std::dynamic_pointer_cast<const ExecutionContext>(held);
  if (!context) base::fatal_stop("ExecutionContext not set on MURV_CONTEXT");
  return context;
}

ExecutionContextHandle try_current_revision_context() {
  return std::dynamic_pointer_cast<const ExecutionContext>(base::try_current_context_handle());
}

bool current_sync_data() {
  auto context = try_current_revision_context();
  return context && context->globals().sync_data != 0;
}

std::shared_ptr<storage::FragmentWriteCounts> current_commit_stats() {
  auto context = try_current_revision_context();
  if (!context || context->globals().stats == 0) return nullptr;
  return context->commit_stats();
}

SwitchPair context_switch(bool value) {
  return SwitchPair{.value = value, .force = current_revision_context()->globals().force != 0};
}

std::uint16_t context_switch_value(std::uint16_t flags, std::uint8_t optional_switch) {
  if (optional_switch == kSwitchAbsent) return flags;
  return current_revision_context()->globals().force != 0 ? 0 : flags;
}

void fragment_write_observer(std::array<std::uint8_t, 16> fragment, bool deduplicated) {
  if (auto context = try_current_revision_context()) {
    context->emit(MurvEvent{.kind = kFragmentWriteEventKind,
                            .body = FragmentWriteEvent{.fragment = fragment, .deduplicated = deduplicated}});
  }
}

std::shared_ptr<ExecutionContext> default_execution_context() {
  return std::make_shared<ExecutionContext>(EventRelay{}, MurvGlobalArgs{});
}

std::string lossy_utf8(std::string_view text) { return error_set::to_valid_utf8_lossy(text); }

}  // namespace murv::revision
