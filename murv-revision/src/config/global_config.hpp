#pragma once
// The per-user settings that belong to no single working copy: the default shared
// store of each server, automatic use of shared stores, and the background service.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "murv-revision/src/config/config_file.hpp"

namespace murv::revision {

struct DefaultSharedStoreConfigValue {
  std::string path_to_store;
  friend bool operator==(const DefaultSharedStoreConfigValue&, const DefaultSharedStoreConfigValue&) = default;
};

struct ServiceConfig {
  std::optional<std::string> executable;
  std::optional<bool> use_automatically;
  friend bool operator==(const ServiceConfig&, const ServiceConfig&) = default;
};

struct GlobalConfig {
  // Keyed by server key (server_key), ordered by the key's bytes.
  std::map<std::string, DefaultSharedStoreConfigValue> default_shared_stores;
  std::optional<bool> use_shared_store_automatically;
  ServiceConfig service;
  friend bool operator==(const GlobalConfig&, const GlobalConfig&) = default;
};

template <>
struct ConfigCodec<GlobalConfig> {
  static std::expected<GlobalConfig, std::string> read(std::string_view text);
  static std::expected<std::string, std::string> write(const GlobalConfig& config);
};

// "config.toml" in the global configuration folder (see global_folders.hpp).
ConfigResult<std::filesystem::path> global_config_file();

// The server address of a remote URL or of a key: trailing "/" removed, then
// everything up to and including the first "://".
std::string server_key(std::string_view text);

// Re-keys `default_shared_stores` by server key; of two keys with one server key
// the one first in byte order keeps its value.
void normalize_default_shared_stores(GlobalConfig& config);

base::Task<ConfigResult<GlobalConfig>> load_global_config();

struct LockedGlobalConfig {
  GlobalConfig config;
  base::LockFileGuard guard;
};
base::Task<ConfigResult<LockedGlobalConfig>> load_global_config_locked();
// Saves and releases the lock, whatever the save gives.
base::Task<ConfigResult<void>> save_global_config(GlobalConfig config, base::LockFileGuard guard);

// The blocking read that the routing choice uses; missing file: defaults.
ConfigResult<GlobalConfig> read_global_config_blocking();

}  // namespace murv::revision
