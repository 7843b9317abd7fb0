#include "murv-revision/src/config/global_config.hpp"
#include "murv-revision/src/context/global_folders.hpp"

#include <system_error>

#include <fmt/format.h>

#include "murv-base/src/dirs/user_dirs.hpp"
#include "murv-base/src/runtime/env.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/config/toml_fields.hpp"

namespace murv::revision {

namespace es = murv::error_set;
namespace fs = std::filesystem;
using toml_fields::Fields;
using toml_fields::Read;

namespace {

constexpr std::string_view kLoadContext = "Loading global config";

Read<std::map<std::string, DefaultSharedStoreConfigValue>> read_default_stores(const toml::table& table) {
  std::map<std::string, DefaultSharedStoreConfigValue> stores;
  for (auto&& [key, node] : table) {
    const auto* entry = node.as_table();
    std::string name(key.str());
    if (!entry) {
      return std::unexpected(fmt::format("invalid type: expected struct DefaultSharedStoreConfigValue for key "
                                         "`default_shared_stores.{}`",
                                         name));
    }
    auto path = Fields(*entry, fmt::format("default_shared_stores.{}.", name)).text("path_to_store");
    if (!path) return std::unexpected(std::move(path).error());
    if (!*path) return std::unexpected(toml_fields::missing_field("path_to_store"));
    stores.emplace(std::move(name), DefaultSharedStoreConfigValue{std::move(**path)});
  }
  return stores;
}

ConfigResult<GlobalConfig> normalized(ConfigResult<GlobalConfig> loaded) {
  if (loaded) normalize_default_shared_stores(*loaded);
  return loaded;
}

}  // namespace

std::expected<GlobalConfig, std::string> ConfigCodec<GlobalConfig>::read(std::string_view text) {
  auto document = toml_fields::parse_document(text);
  if (!document) return std::unexpected(std::move(document).error());
  Fields fields(*document, "");
  GlobalConfig config;
  auto stores = fields.table("default_shared_stores", "default_global_stores");
  if (!stores) return std::unexpected(std::move(stores).error());
  if (*stores) {
    auto read = read_default_stores(**stores);
    if (!read) return std::unexpected(std::move(read).error());
    config.default_shared_stores = std::move(*read);
  }
  auto automatic = fields.boolean("use_shared_store_automatically", "use_global_store_automatically");
  if (!automatic) return std::unexpected(std::move(automatic).error());
  config.use_shared_store_automatically = *automatic;
  auto service = fields.table("service");
  if (!service) return std::unexpected(std::move(service).error());
  if (*service) {
    Fields service_fields(**service, "service.");
    auto executable = service_fields.text("executable");
    if (!executable) return std::unexpected(std::move(executable).error());
    auto use = service_fields.boolean("use_automatically");
    if (!use) return std::unexpected(std::move(use).error());
    config.service = ServiceConfig{std::move(*executable), *use};
  }
  return config;
}

std::expected<std::string, std::string> ConfigCodec<GlobalConfig>::write(const GlobalConfig& config) {
  toml_fields::Writer writer;
  if (config.use_shared_store_automatically) {
    writer.boolean("use_shared_store_automatically", *config.use_shared_store_automatically);
  }
  for (const auto& [key, value] : config.default_shared_stores) {
    writer.begin_table({"default_shared_stores", key});
    writer.text("path_to_store", value.path_to_store);
  }
  if (config.service.executable || config.service.use_automatically) {
    writer.begin_table({"service"});
    if (config.service.executable) writer.text("executable", *config.service.executable);
    if (config.service.use_automatically) writer.boolean("use_automatically", *config.service.use_automatically);
  }
  return writer.finish();
}

// The global folders own the location; its failure reaches the caller unchanged.
ConfigResult<fs::path> global_config_file() {
  return es::add_error_context<ConfigError>(global_path_blocking());
}

std::string server_key(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  if (auto at = text.find("://"); at != std::string_view::npos) text.remove_prefix(at + 3);
  return std::string(text);
}

void normalize_default_shared_stores(GlobalConfig& config) {
  std::map<std::string, DefaultSharedStoreConfigValue> normalized;
  for (auto& [key, value] : config.default_shared_stores) normalized.try_emplace(server_key(key), std::move(value));
  config.default_shared_stores = std::move(normalized);
}

base::Task<ConfigResult<GlobalConfig>> load_global_config() {
  auto path = global_config_file();
  if (!path) co_return std::unexpected(std::move(path).error());
  auto loaded = co_await load_config_file<GlobalConfig>(*path);
  co_return normalized(es::add_error_context<ConfigError>(std::move(loaded), kLoadContext));
}

base::Task<ConfigResult<LockedGlobalConfig>> load_global_config_locked() {
  auto path = global_config_file();
  if (!path) co_return std::unexpected(std::move(path).error());
  auto guard = co_await lock_config_file(*path);
  if (!guard) co_return es::add_error_context<ConfigError>(ConfigResult<LockedGlobalConfig>(std::unexpected(std::move(guard).error())), kLoadContext);
  auto loaded = normalized(co_await load_config_file<GlobalConfig>(*path));
  if (!loaded) {
    // Released before the error travels on.
    { base::LockFileGuard released = std::move(*guard); }
    co_return es::add_error_context<ConfigError>(ConfigResult<LockedGlobalConfig>(std::unexpected(std::move(loaded).error())), kLoadContext);
  }
  co_return LockedGlobalConfig{std::move(*loaded), std::move(*guard)};
}

base::Task<ConfigResult<void>> save_global_config(GlobalConfig config, base::LockFileGuard guard) {
  auto path = global_config_file();
  if (!path) co_return std::unexpected(std::move(path).error());
  auto saved = co_await save_config_file(*path, std::move(config));
  { base::LockFileGuard released = std::move(guard); }
  co_return es::add_error_context<ConfigError>(std::move(saved), "saving global config");
}

ConfigResult<GlobalConfig> read_global_config_blocking() {
  auto path = global_config_file();
  if (!path) return std::unexpected(std::move(path).error());
  return normalized(es::add_error_context<ConfigError>(read_config_file_blocking<GlobalConfig>(*path), kLoadContext));
}

}  // namespace murv::revision
