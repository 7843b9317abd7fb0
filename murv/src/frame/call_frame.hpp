#pragma once

// The frame around every call: its context (options, relay, statistics) current for everything the
// call does, its outcome turned into an error detail, delivered as the `complete` event, and its
// code returned only once the sink has seen every event of the call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "murv-base/src/runtime/context.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/repository/open_repository.hpp"
#include "murv/src/frame/error_detail.hpp"

namespace murv::api {

using revision::EventSink;

// The call's options as the engine keeps them, from the record the caller sends.
revision::MurvGlobalArgs context_globals(const revision::interface::MurvGlobalArgs& record);

// Starts the relay for `sink`, stores the call's limits process-wide and builds the context.
std::shared_ptr<revision::ExecutionContext> make_execution_context(revision::MurvGlobalArgs options,
                                                                   std::optional<EventSink> sink);

// Logs a failure, queues `complete` with the detail, closes the relay; yields the detail's code.
base::Task<std::int32_t> finish_relay(const revision::EventRelay& relay, ErrorDetail detail);

// For calls that finish on their own: the running call's relay finished with `detail`.
base::Task<std::int32_t> complete_call(ErrorDetail detail);

void log_call_start(std::string_view call_name);
void log_call_finish(std::string_view call_name, std::chrono::steady_clock::time_point started);

// Drops the frame's repository reference; warns when someone kept the repository past the call.
void release_call_repository(revision::RepositoryContextHandle repository);

// Blocks a plain thread until the call yields its code.
std::int32_t run_call_delegated(base::Task<std::int32_t> call);

template <typename T, error_set::ErrorSetType S>
ErrorDetail outcome_detail(const error_set::Result<T, S>& outcome) {
  return outcome ? success_detail() : error_detail(outcome.error());
}

// A core may build its detail itself (texts without a trace, for example).
inline ErrorDetail outcome_detail(ErrorDetail outcome) { return outcome; }

namespace detail {

// Runs `body` with `context` in MURV_CONTEXT for every one of its resumptions.
template <typename T>
base::Task<T> in_context(std::shared_ptr<revision::ExecutionContext> context, base::Task<T> body) {
  co_return base::unwrap_join(
      co_await base::spawn_on(base::runtime_handle(), std::move(body), base::ContextHandle(std::move(context)))
          .join());
}

template <typename Core>
base::Task<std::int32_t> run_without_repository(std::string_view call_name, Core core) {
  log_call_start(call_name);
  auto started = std::chrono::steady_clock::now();
  auto outcome = co_await core();
  ErrorDetail detail = outcome_detail(std::move(outcome));
  log_call_finish(call_name, started);
  co_return co_await finish_relay(revision::current_revision_context()->relay(), std::move(detail));
}

template <typename Core>
base::Task<std::int32_t> run_with_repository(std::string_view call_name, revision::RepositoryAccess access,
                                             std::filesystem::path root, Core core) {
  std::optional<revision::WriteToken> token;
  // Calls that change a repository wait here for the others of this process.
  if (access == revision::RepositoryAccess::Write) token = co_await revision::repository_write_token(root);
  log_call_start(call_name);
  auto started = std::chrono::steady_clock::now();
  auto opened = co_await revision::open_repository(token, root, access);
  ErrorDetail detail;
  if (!opened) {
    detail = error_detail(opened.error());
  } else {
    token.reset();
    auto outcome = co_await core(*opened);
    detail = outcome_detail(std::move(outcome));
    release_call_repository(std::move(*opened));
  }
  log_call_finish(call_name, started);
  co_return co_await finish_relay(revision::current_revision_context()->relay(), std::move(detail));
}

}  // namespace detail

// Frame of the calls that need no working copy: the options are used as given.
// `core` is a callable yielding a Task of a Result; its value is dropped.
template <typename Core>
base::Task<std::int32_t> call_without_repository(std::string_view call_name, revision::MurvGlobalArgs options,
                                                 std::optional<EventSink> sink, Core core) {
  auto context = make_execution_context(std::move(options), std::move(sink));
  co_return co_await detail::in_context(context, detail::run_without_repository(call_name, std::move(core)));
}

// The working copy a call acts on, and its context; or the code of a call already finished.
struct PreparedCall {
  std::filesystem::path root;
  std::shared_ptr<revision::ExecutionContext> context;
};
base::Task<std::variant<PreparedCall, std::int32_t>> run_api_call(revision::MurvGlobalArgs options,
                                                                  std::optional<EventSink> sink);

// Frame of the calls on a working copy: the path resolved, the repository opened at `access`,
// `core` given the open repository.
template <typename Core>
base::Task<std::int32_t> call_with_repository(std::string_view call_name, revision::RepositoryAccess access,
                                              revision::MurvGlobalArgs options, std::optional<EventSink> sink,
                                              Core core) {
  auto prepared = co_await run_api_call(std::move(options), std::move(sink));
  if (auto* code = std::get_if<std::int32_t>(&prepared)) co_return *code;
  auto call = std::get<PreparedCall>(std::move(prepared));
  co_return co_await detail::in_context(
      call.context, detail::run_with_repository(call_name, access, std::move(call.root), std::move(core)));
}

}  // namespace murv::api
