#pragma once

// Adjacently tagged values: {"tagName": name, "data": payload} with the members
// in either order, or [name, payload]. Events and metadata values use it. When
// the payload comes before its name it is held as a buffered tree and read once
// the name is known.

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "murv-revision/src/interface/json/read_error.hpp"

namespace murv::revision::json {
class Reader;
struct Value;
}  // namespace murv::revision::json

namespace murv::revision::interface::detail {

struct TaggedKinds {
  std::string_view expecting;  // "adjacently tagged enum ..."
  std::vector<std::string_view> names;
};

struct TaggedPayload {
  std::function<std::expected<void, json::ReadError>(std::size_t, json::Reader&)> direct;
  std::function<std::expected<void, json::ReadError>(std::size_t, const json::Value&, const json::Reader&)> buffered;
};

// The index of the name read; the payload goes to `payload`.
std::expected<std::size_t, json::ReadError> read_tagged(const TaggedKinds& kinds, json::Reader& reader,
                                                        const TaggedPayload& payload);
std::expected<std::size_t, json::ReadError> read_tagged_buffered(const TaggedKinds& kinds, const json::Value& value,
                                                                 const json::Reader& position,
                                                                 const TaggedPayload& payload);
// A kind name alone: a string, or (as a member value) {name: null}.
std::expected<std::size_t, json::ReadError> read_kind_name(const TaggedKinds& kinds, json::Reader& reader,
                                                           bool as_member);
std::size_t find_kind(const TaggedKinds& kinds, std::string_view name);

}  // namespace murv::revision::interface::detail
