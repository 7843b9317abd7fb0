#include "murv/src/frame/call_frame.hpp"

#include <memory>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/context/event_relay.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/repository/repository_filter.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv/src/frame/call_paths.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::api {

namespace ri = revision::interface;

namespace {

std::optional<std::string> optional_text(const ri::MurvCString& text) {
  if (text.ptr == nullptr) return std::nullopt;
  return std::string(ri::detail::text_view(text));
}

// The message, then one "  at" line per trace location, oldest first.
std::string error_detail_text(const ri::MurvErrorDetail& detail) {
  std::string text(ri::detail::text_view(detail.message));
  for (std::uint64_t i = 0; i < detail.traceLocations.len; ++i) {
    const auto& at = detail.traceLocations.ptr[i];
    auto context = ri::detail::text_view(at.context);
    if (context.empty()) {
      text += fmt::format("\n  at {}:{}:{}", ri::detail::text_view(at.file), at.line, at.column);
    } else {
      text += fmt::format("\n  at {}:{} - {}", ri::detail::text_view(at.file), at.line, context);
    }
  }
  return text;
}

const std::string& process_text() {
  static const std::string text = fmt::format("(process {})", ::getpid());
  return text;
}

}  // namespace

revision::MurvGlobalArgs context_globals(const ri::MurvGlobalArgs& r) {
  return revision::MurvGlobalArgs{
      .repository_path = optional_text(r.repository_path),
      .working_directory = optional_text(r.working_directory),
      .correlation_id = optional_text(r.correlation_id),
      .identity = optional_text(r.identity),
      .force = r.force,
      .offline = r.offline,
      .local = r.local,
      .remote = r.remote,
      .dry_run = r.dry_run,
      .max_connections = r.max_connections,
      .search_limit = r.search_limit,
      .search_nearest = r.search_nearest,
      .no_gc = r.no_gc,
      .in_memory = r.in_memory,
      .file_count_limit = r.file_count_limit,
      .file_size_limit = r.file_size_limit,
      .compress_task_limit = r.compress_task_limit,
      .store_keep_alive = r.store_keep_alive,
      .store_keep_alive_seconds = r.store_keep_alive_seconds,
      .sync_data = r.sync_data,
      .cache = r.cache,
      .identity_token = optional_text(r.identity_token),
      .access_token = optional_text(r.access_token),
      .stats = r.stats,
      .event_interval_ms = r.event_interval_ms,
  };
}

std::shared_ptr<revision::ExecutionContext> make_execution_context(revision::MurvGlobalArgs options,
                                                                   std::optional<EventSink> sink) {
  revision::EventRelay relay = revision::start_relay(std::move(sink));
  relay.correlation = revision::lossy_utf8(options.correlation_id.value_or(""));
  storage::set_write_limit_settings(options.file_count_limit, options.compress_task_limit);
  return std::make_shared<revision::ExecutionContext>(std::move(relay), std::move(options));
}

base::Task<std::int32_t> finish_relay(const revision::EventRelay& relay, ErrorDetail detail) {
  const std::int32_t code = detail->errorCode;
  if (code != 0) {
    base::detail::emit_log_record(base::LogLevel::Error, "murv_revision::relay", error_detail_text(detail.get()));
  }
  ri::Owned<ri::MurvCompleteEventData> complete;
  complete->status = code;
  // The detail's blocks move into the event whole.
  complete->error = std::exchange(detail.get(), ri::MurvErrorDetail{});
  relay.emit(ri::record_event(revision::kCompleteEventKind, std::move(complete)));
  co_await revision::close_relay(relay);
  co_return code;
}

base::Task<std::int32_t> complete_call(ErrorDetail detail) {
  auto context = revision::current_revision_context();
  co_return co_await finish_relay(context->relay(), std::move(detail));
}

void log_call_start(std::string_view call_name) {
  MURV_LOG_DEBUG("murv::util", "Executing command: {} {}", call_name, process_text());
}

void log_call_finish(std::string_view call_name, std::chrono::steady_clock::time_point started) {
  auto elapsed = std::chrono::steady_clock::now() - started;
  float seconds = elapsed.count() < 0 ? 0.0F : std::chrono::duration<float>(elapsed).count();
  MURV_LOG_DEBUG("murv::util", "Finished command: {} ({:.2f}s)", call_name, seconds);
}

void release_call_repository(revision::RepositoryContextHandle repository) {
  if (!repository) return;
  std::weak_ptr<revision::RepositoryContext> weak = repository;
  repository.reset();
  if (weak.use_count() > 0) {
    MURV_LOG_WARN("murv::call", "Repository has strong reference remaining after completion");
  }
}

std::int32_t run_call_delegated(base::Task<std::int32_t> call) { return base::block_on(std::move(call)); }

base::Task<std::variant<PreparedCall, std::int32_t>> run_api_call(revision::MurvGlobalArgs options,
                                                                  std::optional<EventSink> sink) {
  auto root = resolve_call_path(options.repository_path.value_or(""), options.working_directory.value_or(""));
  options.repository_path = root.string();
  auto context = make_execution_context(std::move(options), std::move(sink));
  std::error_code failed;
  if (!std::filesystem::is_directory(revision::repository_data_directory(root), failed)) {
    auto error = error_set::make_error<error_set::RepositoryError>(error_set::RepositoryNotFound{root.string()});
    auto finish = [](ErrorDetail detail) -> base::Task<std::int32_t> { co_return co_await complete_call(std::move(detail)); };
    co_return co_await detail::in_context(context, finish(error_detail(error)));
  }
  co_return PreparedCall{.root = std::move(root), .context = std::move(context)};
}

}  // namespace murv::api
