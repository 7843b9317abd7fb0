#include "murv-revision/src/config/toml_fields.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace murv::revision::toml_fields {

namespace {

std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "date";
    case toml::node_type::time: return "time";
    case toml::node_type::date_time: return "date-time";
    default: return "nothing";
  }
}

std::string invalid_type(const toml::node& node, std::string_view expected, const std::string& key) {
  return fmt::format("invalid type: {}, expected {} for key `{}`", type_name(node), expected, key);
}

}  // namespace

Read<toml::table> parse_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& at = error.source().begin;
    return std::unexpected(fmt::format("{} at line {} column {}", error.description(), at.line, at.column));
  }
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

Read<const toml::node*> Fields::find(std::string_view key, std::string_view alias) const {
  const toml::node* node = table_.get(key);
  if (!alias.empty()) {
    const toml::node* older = table_.get(alias);
    if (node && older) return std::unexpected(fmt::format("duplicate field `{}`", qualified(key)));
    if (!node) node = older;
  }
  return node;
}

Read<std::optional<std::string>> Fields::text(std::string_view key, std::string_view alias) const {
  auto node = find(key, alias);
  if (!node) return std::unexpected(std::move(node).error());
  if (!*node) return std::optional<std::string>{};
  if (auto value = (*node)->value<std::string>(); value && (*node)->is_string()) return value;
  return std::unexpected(invalid_type(**node, "a string", qualified(key)));
}

Read<std::optional<bool>> Fields::boolean(std::string_view key, std::string_view alias) const {
  auto node = find(key, alias);
  if (!node) return std::unexpected(std::move(node).error());
  if (!*node) return std::optional<bool>{};
  if (const auto* value = (*node)->as_boolean()) return std::optional<bool>(value->get());
  return std::unexpected(invalid_type(**node, "a boolean", qualified(key)));
}

Read<std::optional<std::uint64_t>> Fields::unsigned_integer(std::string_view key, std::string_view alias) const {
  auto node = find(key, alias);
  if (!node) return std::unexpected(std::move(node).error());
  if (!*node) return std::optional<std::uint64_t>{};
  const auto* value = (*node)->as_integer();
  if (!value) return std::unexpected(invalid_type(**node, "a non-negative integer", qualified(key)));
  if (value->get() < 0) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected a non-negative integer for key `{}`",
                                       value->get(), qualified(key)));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value->get()));
}

Read<const toml::table*> Fields::table(std::string_view key, std::string_view alias) const {
  auto node = find(key, alias);
  if (!node) return std::unexpected(std::move(node).error());
  if (!*node) return nullptr;
  if (const auto* value = (*node)->as_table()) return value;
  return std::unexpected(invalid_type(**node, "a table", qualified(key)));
}

std::string basic_string(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string quoted_key(std::string_view key) {
  bool bare = !key.empty();
  for (unsigned char c : key) {
    bare = bare && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  }
  return bare ? std::string(key) : basic_string(key);
}

void Writer::key(std::string_view name) {
  out_ += quoted_key(name);
  out_ += " = ";
}

void Writer::text(std::string_view name, std::string_view value) {
  key(name);
  out_ += basic_string(value);
  out_ += '\n';
}

void Writer::boolean(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true\n" : "false\n";
}

void Writer::unsigned_integer(std::string_view name, std::uint64_t value) {
  // TOML integers are signed 64-bit; a larger value would not read back.
  if (value > static_cast<std::uint64_t>(INT64_MAX) && !error_) {
    error_ = fmt::format("integer {} of key `{}` is out of range", value, name);
  }
  key(name);
  out_ += fmt::format("{}\n", value);
}

Read<std::string> Writer::finish() {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

void Writer::begin_table(const std::vector<std::string>& path) {
  if (!out_.empty()) out_ += '\n';
  out_ += '[';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out_ += '.';
    out_ += quoted_key(path[i]);
  }
  out_ += "]\n";
}

}  // namespace murv::revision::toml_fields
