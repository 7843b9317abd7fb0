#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murv::revision {

// The options every call carries, in their record order. Texts are absent when the caller gave
// none; they are kept as received (possibly not UTF-8).
struct MurvGlobalArgs {
  std::optional<std::string> repository_path;
  std::optional<std::string> working_directory;
  std::optional<std::string> correlation_id;
  std::optional<std::string> identity;
  std::uint8_t force = 0;
  std::uint8_t offline = 0;
  std::uint8_t local = 0;
  std::uint8_t remote = 0;
  std::uint8_t dry_run = 0;
  std::uint32_t max_connections = 0;
  std::uint32_t search_limit = 0;
  std::uint8_t search_nearest = 0;
  std::uint8_t no_gc = 0;
  std::uint8_t in_memory = 0;
  std::uint64_t file_count_limit = 0;
  std::uint64_t file_size_limit = 0;
  std::uint64_t compress_task_limit = 0;
  std::uint8_t store_keep_alive = 0;
  std::uint64_t store_keep_alive_seconds = 0;
  std::uint8_t sync_data = 0;
  std::uint8_t cache = 0;
  std::optional<std::string> identity_token;
  std::optional<std::string> access_token;
  std::uint32_t stats = 0;
  std::uint64_t event_interval_ms = 0;
};

}  // namespace murv::revision
