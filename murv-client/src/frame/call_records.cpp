#include "murv-client/src/frame/call_records.hpp"

#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::client {

namespace {

revision::interface::MurvCString optional_text(const std::optional<std::string>& text) {
  return text ? revision::interface::detail::make_text(*text) : revision::interface::MurvCString{};
}

std::uint32_t clamp_u32(std::uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

}  // namespace

revision::interface::Owned<revision::interface::MurvGlobalArgs> to_global_args(const GlobalOptions& o) {
  using revision::interface::detail::make_text;
  revision::interface::Owned<revision::interface::MurvGlobalArgs> record;
  auto& r = record.get();
  r.repository_path = make_text(o.repository_path);
  r.working_directory = make_text(o.working_directory);
  r.identity = optional_text(o.identity);
  r.force = o.force;
  r.offline = o.offline;
  r.local = o.local;
  r.remote = o.remote;
  r.dry_run = o.dry_run;
  r.max_connections = o.max_connections;
  r.search_limit = clamp_u32(o.search_limit);
  r.search_nearest = o.search_nearest;
  r.no_gc = o.no_gc;
  r.file_count_limit = o.file_count_limit;
  r.file_size_limit = o.file_size_limit;
  r.compress_task_limit = o.compress_task_limit;
  r.sync_data = o.sync_data;
  r.cache = o.cache;
  r.identity_token = optional_text(o.identity_token);
  r.access_token = optional_text(o.access_token);
  r.stats = o.stats;
  r.event_interval_ms = o.event_interval_ms;
  return record;
}

}  // namespace murv::client
