#pragma once
// The settings of one working copy, `.murv/config.toml`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "murv-revision/src/config/config_file.hpp"

namespace murv::revision {

struct SharedStoreToUseConfig {
  std::optional<bool> use_shared_store;
  std::optional<std::string> shared_store_path;
  friend bool operator==(const SharedStoreToUseConfig&, const SharedStoreToUseConfig&) = default;
};

struct StoreConfig {
  std::optional<std::uint64_t> max_capacity;      // fragments
  std::optional<std::uint64_t> eviction_delay;    // seconds
  std::optional<std::uint64_t> max_size;          // bytes
  std::optional<std::uint64_t> compaction_delay;  // seconds
  std::optional<bool> verify_write;
  friend bool operator==(const StoreConfig&, const StoreConfig&) = default;
};

struct FileConfig {
  std::optional<bool> direct_write;
  std::optional<bool> flush_write;
  friend bool operator==(const FileConfig&, const FileConfig&) = default;
};

enum class VfsType { None, Vrnf };

struct VfsConfig {
  VfsType vfs_type = VfsType::None;
  friend bool operator==(const VfsConfig&, const VfsConfig&) = default;
};

struct RepositoryConfig {
  std::optional<std::string> remote_url;
  std::optional<std::string> identity;
  std::optional<SharedStoreToUseConfig> shared_store_to_use;
  std::optional<StoreConfig> store;
  std::optional<FileConfig> file;
  std::optional<VfsConfig> vfs;
  friend bool operator==(const RepositoryConfig&, const RepositoryConfig&) = default;

  bool uses_shared_store() const {
    return shared_store_to_use && shared_store_to_use->use_shared_store.value_or(false);
  }
  bool is_vrnf() const { return vfs && vfs->vfs_type == VfsType::Vrnf; }
};

// What a new working copy's file holds besides its remote, identity, shared-store
// and vfs settings.
inline constexpr std::uint64_t kDefaultMaxCapacity = 2'000'000;
inline constexpr std::uint64_t kDefaultEvictionDelaySeconds = 30;
inline constexpr std::uint64_t kDefaultMaxSize = 10'737'418'240;
inline constexpr std::uint64_t kDefaultCompactionDelaySeconds = 50;
StoreConfig default_store_config();
FileConfig default_file_config();

// A shared store's own settings (`shared_store.toml`, older `global.toml`).
struct SharedStoreConfig {
  std::optional<std::string> remote_url;
  std::optional<StoreConfig> store_config;
  friend bool operator==(const SharedStoreConfig&, const SharedStoreConfig&) = default;
};

template <>
struct ConfigCodec<SharedStoreConfig> {
  static std::expected<SharedStoreConfig, std::string> read(std::string_view text);
  static std::expected<std::string, std::string> write(const SharedStoreConfig& config);
};

template <>
struct ConfigCodec<RepositoryConfig> {
  static std::expected<RepositoryConfig, std::string> read(std::string_view text);
  static std::expected<std::string, std::string> write(const RepositoryConfig& config);
};

// Reads "<dot folder>/config.toml" with a blocking read; a missing file gives the
// defaults. Errors carry "Failed to load config file".
ConfigResult<RepositoryConfig> read_repository_config(const std::filesystem::path& dot_folder);
// The same for the file's own path, without the context message.
ConfigResult<RepositoryConfig> load_repository_config_file(const std::filesystem::path& config_file);

// Errors carry "Failed to save config file".
base::Task<ConfigResult<void>> save_repository_config(std::filesystem::path config_file, RepositoryConfig config);

// Creating a working copy whose vfs is Vrnf without a shared store.
std::optional<std::string> validate_new_repository_config(const RepositoryConfig& config);

}  // namespace murv::revision
