#include "murv-revision/src/config/repository_config.hpp"

#include <fmt/format.h>

#include "murv-revision/src/config/toml_fields.hpp"

namespace murv::revision {

namespace es = murv::error_set;
using toml_fields::Fields;
using toml_fields::Read;

namespace {

// Unwraps a field read into `out`, or returns its error text from the caller.
#define MURV_CONFIG_FIELD(out, expr)           \
  do {                                         \
    auto field_ = (expr);                      \
    if (!field_) return std::unexpected(std::move(field_).error()); \
    out = std::move(*field_);                  \
  } while (false)

Read<SharedStoreToUseConfig> read_shared_store_to_use(const toml::table& table) {
  Fields fields(table, "shared_store_to_use.");
  SharedStoreToUseConfig config;
  MURV_CONFIG_FIELD(config.use_shared_store, fields.boolean("use_shared_store", "use_global_store"));
  MURV_CONFIG_FIELD(config.shared_store_path, fields.text("shared_store_path", "global_store_path"));
  return config;
}

Read<StoreConfig> read_store_table(const toml::table& table, std::string prefix) {
  Fields fields(table, std::move(prefix));
  StoreConfig config;
  MURV_CONFIG_FIELD(config.max_capacity, fields.unsigned_integer("max_capacity"));
  MURV_CONFIG_FIELD(config.eviction_delay, fields.unsigned_integer("eviction_delay"));
  MURV_CONFIG_FIELD(config.max_size, fields.unsigned_integer("max_size"));
  MURV_CONFIG_FIELD(config.compaction_delay, fields.unsigned_integer("compaction_delay"));
  MURV_CONFIG_FIELD(config.verify_write, fields.boolean("verify_write"));
  return config;
}

Read<FileConfig> read_file(const toml::table& table) {
  Fields fields(table, "file.");
  FileConfig config;
  MURV_CONFIG_FIELD(config.direct_write, fields.boolean("direct_write"));
  MURV_CONFIG_FIELD(config.flush_write, fields.boolean("flush_write"));
  return config;
}

Read<VfsConfig> read_vfs(const toml::table& table) {
  Fields fields(table, "vfs.");
  std::optional<std::string> type;
  MURV_CONFIG_FIELD(type, fields.text("vfs_type"));
  if (!type) return std::unexpected(toml_fields::missing_field("vfs_type"));
  if (*type == "None") return VfsConfig{VfsType::None};
  if (*type == "Vrnf") return VfsConfig{VfsType::Vrnf};
  return std::unexpected(fmt::format("unknown variant `{}`, expected `None` or `Vrnf` for key `vfs.vfs_type`", *type));
}

template <typename T, typename Reader>
Read<std::optional<T>> read_table(const Fields& fields, std::string_view key, std::string_view alias, Reader reader) {
  auto table = fields.table(key, alias);
  if (!table) return std::unexpected(std::move(table).error());
  if (!*table) return std::optional<T>{};
  auto value = reader(**table);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

void write_store(toml_fields::Writer& writer, std::string_view table, const StoreConfig& store) {
  writer.begin_table({std::string(table)});
  if (store.max_capacity) writer.unsigned_integer("max_capacity", *store.max_capacity);
  if (store.eviction_delay) writer.unsigned_integer("eviction_delay", *store.eviction_delay);
  if (store.max_size) writer.unsigned_integer("max_size", *store.max_size);
  if (store.compaction_delay) writer.unsigned_integer("compaction_delay", *store.compaction_delay);
  if (store.verify_write) writer.boolean("verify_write", *store.verify_write);
}

std::string_view vfs_type_name(VfsType type) { return type == VfsType::Vrnf ? "Vrnf" : "None"; }

}  // namespace

StoreConfig default_store_config() {
  return StoreConfig{kDefaultMaxCapacity, kDefaultEvictionDelaySeconds, kDefaultMaxSize,
                     kDefaultCompactionDelaySeconds, std::nullopt};
}

FileConfig default_file_config() { return FileConfig{false, false}; }

std::expected<RepositoryConfig, std::string> ConfigCodec<RepositoryConfig>::read(std::string_view text) {
  auto document = toml_fields::parse_document(text);
  if (!document) return std::unexpected(std::move(document).error());
  Fields fields(*document, "");
  RepositoryConfig config;
  MURV_CONFIG_FIELD(config.remote_url, fields.text("remote_url"));
  MURV_CONFIG_FIELD(config.identity, fields.text("identity"));
  MURV_CONFIG_FIELD(config.shared_store_to_use, read_table<SharedStoreToUseConfig>(fields, "shared_store_to_use",
                                                                                   "global_store_to_use",
                                                                                   read_shared_store_to_use));
  MURV_CONFIG_FIELD(config.store, read_table<StoreConfig>(fields, "store", {}, [](const toml::table& table) {
                      return read_store_table(table, "store.");
                    }));
  MURV_CONFIG_FIELD(config.file, read_table<FileConfig>(fields, "file", {}, read_file));
  MURV_CONFIG_FIELD(config.vfs, read_table<VfsConfig>(fields, "vfs", {}, read_vfs));
  return config;
}

std::expected<std::string, std::string> ConfigCodec<RepositoryConfig>::write(const RepositoryConfig& config) {
  toml_fields::Writer writer;
  if (config.remote_url) writer.text("remote_url", *config.remote_url);
  if (config.identity) writer.text("identity", *config.identity);
  if (const auto& shared = config.shared_store_to_use) {
    writer.begin_table({"shared_store_to_use"});
    if (shared->use_shared_store) writer.boolean("use_shared_store", *shared->use_shared_store);
    if (shared->shared_store_path) writer.text("shared_store_path", *shared->shared_store_path);
  }
  if (config.store) write_store(writer, "store", *config.store);
  if (const auto& file = config.file) {
    writer.begin_table({"file"});
    if (file->direct_write) writer.boolean("direct_write", *file->direct_write);
    if (file->flush_write) writer.boolean("flush_write", *file->flush_write);
  }
  if (const auto& vfs = config.vfs) {
    writer.begin_table({"vfs"});
    writer.text("vfs_type", vfs_type_name(vfs->vfs_type));
  }
  return writer.finish();
}

std::expected<SharedStoreConfig, std::string> ConfigCodec<SharedStoreConfig>::read(std::string_view text) {
  auto document = toml_fields::parse_document(text);
  if (!document) return std::unexpected(std::move(document).error());
  Fields fields(*document, "");
  SharedStoreConfig config;
  MURV_CONFIG_FIELD(config.remote_url, fields.text("remote_url"));
  MURV_CONFIG_FIELD(config.store_config, read_table<StoreConfig>(fields, "store_config", {}, [](const toml::table& t) {
                      return read_store_table(t, "store_config.");
                    }));
  return config;
}

std::expected<std::string, std::string> ConfigCodec<SharedStoreConfig>::write(const SharedStoreConfig& config) {
  toml_fields::Writer writer;
  if (config.remote_url) writer.text("remote_url", *config.remote_url);
  if (config.store_config) write_store(writer, "store_config", *config.store_config);
  return writer.finish();
}

ConfigResult<RepositoryConfig> load_repository_config_file(const std::filesystem::path& config_file) {
  return read_config_file_blocking<RepositoryConfig>(config_file);
}

ConfigResult<RepositoryConfig> read_repository_config(const std::filesystem::path& dot_folder) {
  return es::add_error_context<ConfigError>(load_repository_config_file(dot_folder / "config.toml"),
                                            "Failed to load config file");
}

base::Task<ConfigResult<void>> save_repository_config(std::filesystem::path config_file, RepositoryConfig config) {
  auto saved = co_await save_config_file(std::move(config_file), std::move(config));
  co_return es::add_error_context<ConfigError>(std::move(saved), "Failed to save config file");
}

std::optional<std::string> validate_new_repository_config(const RepositoryConfig& config) {
  if (config.is_vrnf() && !config.uses_shared_store()) return "Using VRNF without using a shared store";
  return std::nullopt;
}

}  // namespace murv::revision
