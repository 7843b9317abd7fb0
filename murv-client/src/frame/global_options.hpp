#pragma once

// The global options of a parsed command line, as every call receives them.

#include <cstdint>
#include <optional>
#include <string>

#include "murv-client/src/model/matches.hpp"

namespace murv::client {

struct GlobalOptions {
  std::string repository_path;
  // Always the client's working directory: a call carried out by the service resolves relative
  // paths against it, never against the service's own folder.
  std::string working_directory;
  std::optional<std::string> identity;
  std::optional<std::string> identity_token;
  std::optional<std::string> access_token;
  bool force = false;
  bool offline = false;
  bool local = false;
  bool remote = false;
  bool dry_run = false;
  std::uint32_t max_connections = 0;
  std::uint64_t search_limit = 0;
  bool search_nearest = false;
  bool no_gc = false;
  std::uint64_t file_count_limit = 0;
  std::uint64_t file_size_limit = 0;
  std::uint64_t compress_task_limit = 0;
  bool sync_data = false;
  bool cache = false;
  std::uint32_t stats = 0;
  std::uint64_t event_interval_ms = 0;
};

// Fills the record from the root matches; `working_directory` is the client's current folder.
GlobalOptions read_global_options(const Matches& root, const std::string& working_directory);

// MURV_MAX_CONNECTIONS as a decimal 32-bit number with an optional "+"; 0 for anything else.
std::uint32_t max_connections_from_environment(const char* text);

}  // namespace murv::client
