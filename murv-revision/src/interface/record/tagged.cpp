#include "murv-revision/src/interface/record/tagged.hpp"

#include <optional>

#include <fmt/format.h>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"

namespace murv::revision::interface::detail {
namespace {

using json::Next;
using json::ReadError;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

ReadError unknown_kind(const TaggedKinds& kinds, const json::Reader& position, std::string_view name) {
  return position.error(fmt::format("unknown variant `{}`, expected {}", name, json::variant_list(kinds.names)));
}

}  // namespace

std::size_t find_kind(const TaggedKinds& kinds, std::string_view name) {
  for (std::size_t k = 0; k < kinds.names.size(); ++k) {
    if (kinds.names[k].size() == name.size() && kinds.names[k] == name) return k;
  }
  return kNone;
}

std::expected<std::size_t, ReadError> read_kind_name(const TaggedKinds& kinds, json::Reader& reader, bool as_member) {
  std::string scratch;
  const Next next = reader.peek();
  if (next == Next::String) {
    auto name = reader.read_string(scratch);
    if (!name) return std::unexpected(name.error());
    const std::size_t index = find_kind(kinds, *name);
    if (index == kNone) return std::unexpected(unknown_kind(kinds, reader, *name));
    return index;
  }
  if (!as_member) return std::unexpected(reader.invalid_type("variant identifier"));
  if (next != Next::Object) {
    return std::unexpected(reader.expected_value());
  }
  if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
  bool first = true;
  std::string_view name;
  auto more = reader.next_key(first, name, scratch);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(reader.error("expected value"));
  const std::size_t index = find_kind(kinds, name);
  if (index == kNone) return std::unexpected(unknown_kind(kinds, reader, name));
  if (reader.peek() != Next::Null) return std::unexpected(reader.invalid_type("unit"));
  if (auto done = reader.read_null(); !done) return std::unexpected(done.error());
  if (auto done = reader.end_single_member_object(); !done) return std::unexpected(done.error());
  return index;
}

std::expected<std::size_t, ReadError> read_tagged(const TaggedKinds& kinds, json::Reader& reader,
                                                  const TaggedPayload& payload) {
  const Next next = reader.peek();
  if (next == Next::Array) {
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    bool first = true;
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error(fmt::format("invalid length 0, expected {}", kinds.expecting)));
    auto index = read_kind_name(kinds, reader, false);
    if (!index) return index;
    more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error(fmt::format("invalid length 1, expected {}", kinds.expecting)));
    if (auto done = payload.direct(*index, reader); !done) return std::unexpected(done.error());
    if (auto done = reader.end_fixed_array(); !done) return std::unexpected(done.error());
    return index;
  }
  if (next != Next::Object) return std::unexpected(reader.invalid_type(kinds.expecting));
  if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
  std::optional<std::size_t> index;
  std::optional<json::Value> held;  // data seen before its name
  bool have_data = false;
  bool first = true;
  std::string scratch;
  while (true) {
    std::string_view key;
    auto more = reader.next_key(first, key, scratch);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (key == "tagName") {
      if (index) return std::unexpected(reader.error("duplicate field `tagName`"));
      auto read = read_kind_name(kinds, reader, true);
      if (!read) return std::unexpected(read.error());
      index = *read;
      if (held) {
        if (auto done = payload.buffered(*index, *held, reader); !done) return std::unexpected(done.error());
        held.reset();
      }
    } else if (key == "data") {
      if (have_data) return std::unexpected(reader.error("duplicate field `data`"));
      have_data = true;
      if (index) {
        if (auto done = payload.direct(*index, reader); !done) return std::unexpected(done.error());
      } else {
        auto tree = reader.read_buffered();
        if (!tree) return std::unexpected(tree.error());
        held = std::move(*tree);
      }
    } else if (auto skipped = reader.skip_value(); !skipped) {
      return std::unexpected(skipped.error());
    }
  }
  if (!index) return std::unexpected(reader.error("missing field `tagName`"));
  if (!have_data) return std::unexpected(reader.error("missing field `data`"));
  return *index;
}

std::expected<std::size_t, ReadError> read_tagged_buffered(const TaggedKinds& kinds, const json::Value& value,
                                                           const json::Reader& position, const TaggedPayload& payload) {
  auto name_of = [&](const json::Value& name, bool as_member) -> std::expected<std::size_t, ReadError> {
    const json::Value* key = &name;
    if (as_member && name.kind == json::Value::Kind::Object && name.members.size() == 1) key = &name.members[0].first;
    if (key->kind != json::Value::Kind::Text && key->kind != json::Value::Kind::Bytes) {
      return std::unexpected(position.error(
          fmt::format("invalid type: {}, expected variant identifier", describe_buffered(*key))));
    }
    const std::size_t index = find_kind(kinds, key->text);
    if (index == kNone) return std::unexpected(unknown_kind(kinds, position, key->text));
    return index;
  };
  if (value.kind == json::Value::Kind::Array) {
    if (value.items.size() < 2) {
      return std::unexpected(
          position.error(fmt::format("invalid length {}, expected {}", value.items.size(), kinds.expecting)));
    }
    if (value.items.size() > 2) {
      return std::unexpected(position.error(
          fmt::format("invalid length {}, expected 2 elements in sequence", value.items.size())));
    }
    auto index = name_of(value.items[0], false);
    if (!index) return index;
    if (auto done = payload.buffered(*index, value.items[1], position); !done) return std::unexpected(done.error());
    return index;
  }
  if (value.kind != json::Value::Kind::Object) {
    return std::unexpected(position.error(
        fmt::format("invalid type: {}, expected {}", describe_buffered(value), kinds.expecting)));
  }
  const json::Value* name = nullptr;
  const json::Value* data = nullptr;
  for (const auto& [key, member] : value.members) {
    if (key.kind != json::Value::Kind::Text) continue;
    if (key.text == "tagName") {
      if (name) return std::unexpected(position.error("duplicate field `tagName`"));
      name = &member;
    } else if (key.text == "data") {
      if (data) return std::unexpected(position.error("duplicate field `data`"));
      data = &member;
    }
  }
  if (!name) return std::unexpected(position.error("missing field `tagName`"));
  if (!data) return std::unexpected(position.error("missing field `data`"));
  auto index = name_of(*name, true);
  if (!index) return index;
  if (auto done = payload.buffered(*index, *data, position); !done) return std::unexpected(done.error());
  return index;
}

}  // namespace murv::revision::interface::detail
