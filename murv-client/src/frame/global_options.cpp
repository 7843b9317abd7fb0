#include "murv-client/src/frame/global_options.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "murv-client/src/frame/root_search.hpp"

namespace murv::client {

std::uint32_t max_connections_from_environment(const char* text) {
  if (!text) return 0;
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size() || value > std::numeric_limits<std::uint32_t>::max()) {
    return 0;
  }
  return static_cast<std::uint32_t>(value);
}

GlobalOptions read_global_options(const Matches& root, const std::string& working_directory) {
  GlobalOptions g;
  g.working_directory = working_directory;
  if (auto repository = root.text("repository")) {
    g.repository_path = *repository;
  } else {
    g.repository_path = find_repository_root(working_directory).string();
  }
  g.identity = root.text("identity");
  g.identity_token = root.text("identity_token");
  g.access_token = root.text("access_token");
  g.force = root.flag("force");
  g.offline = root.flag("offline");
  g.local = root.flag("local");
  g.remote = root.flag("remote");
  g.dry_run = root.flag("dry_run");
  g.max_connections = root.u32("max_connections").value_or(max_connections_from_environment(std::getenv("MURV_MAX_CONNECTIONS")));
  g.search_limit = root.u64("search_limit").value_or(0);
  g.search_nearest = root.flag("search_nearest");
  g.no_gc = root.flag("no_gc");
  g.file_count_limit = root.u64("file_count_limit").value_or(0);
  g.file_size_limit = root.u64("file_size_limit").value_or(0);
  g.compress_task_limit = root.u64("compress_limit").value_or(0);
  g.sync_data = root.flag("sync_data");
  g.cache = root.flag("cache");
  g.stats = root.u32("stats").value_or(0);
  g.event_interval_ms = root.u64("event_interval").value_or(0);
  return g;
}

}  // namespace murv::client
