#pragma once
// Reading and writing the TOML of configuration records. Only the translation units
// of the records include this header, so the TOML library stays out of the rest.
//
// Reading follows one set of rules for every record: keys are compared exactly,
// unknown keys are skipped, an older key name is read into the current field, and
// a field given under both names is a "duplicate field" error. Errors are texts
// naming the key; the machinery puts them into its "failed to parse config" message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace murv::revision::toml_fields {

template <typename T>
using Read = std::expected<T, std::string>;

// Parses a whole document; the error text is the parser's with its position.
Read<toml::table> parse_document(std::string_view text);

// The fields of one table; `prefix` names the table in error texts ("store.").
class Fields {
 public:
  Fields(const toml::table& table, std::string prefix) : table_(table), prefix_(std::move(prefix)) {}

  Read<std::optional<std::string>> text(std::string_view key, std::string_view alias = {}) const;
  Read<std::optional<bool>> boolean(std::string_view key, std::string_view alias = {}) const;
  Read<std::optional<std::uint64_t>> unsigned_integer(std::string_view key, std::string_view alias = {}) const;
  Read<const toml::table*> table(std::string_view key, std::string_view alias = {}) const;
  std::string qualified(std::string_view key) const { return prefix_ + std::string(key); }

 private:
  // The node under the key or its alias; none when neither is there.
  Read<const toml::node*> find(std::string_view key, std::string_view alias) const;

  const toml::table& table_;
  std::string prefix_;
};

std::string missing_field(std::string_view key);

// A small writer: top-level keys first, then each table with its header, keys in
// the order they are added. Strings are written as TOML basic strings.
class Writer {
 public:
  void text(std::string_view key, std::string_view value);
  void boolean(std::string_view key, bool value);
  void unsigned_integer(std::string_view key, std::uint64_t value);
  // Starts a table; the keys added next belong to it. `path` holds its key parts.
  void begin_table(const std::vector<std::string>& path);
  // The text, or the first value that TOML cannot hold.
  Read<std::string> finish();

 private:
  void key(std::string_view key);
  std::string out_;
  std::optional<std::string> error_;
};

std::string quoted_key(std::string_view key);
std::string basic_string(std::string_view value);

}  // namespace murv::revision::toml_fields
