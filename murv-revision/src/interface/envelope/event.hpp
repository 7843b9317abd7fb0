#pragma once

// Events: a kind (0-232) and its data record. JSON form
// {"tagName":"<name>","data":{...}} (members in either order, or
// [name, data]); compact form: the kind byte, then the record.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "murv-revision/src/interface/binary/codec.hpp"
#include "murv-revision/src/interface/json/read_error.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/any_record.hpp"

namespace murv::revision::json {
class Reader;
}

namespace murv::revision::interface {

struct EventKind {
  std::string_view name;
  DescribeFn record;
};

// Indexed by kind number.
std::span<const EventKind> event_kinds();
// The kind named exactly `name`, or -1.
int event_kind_by_name(std::string_view name);

struct Event {
  std::uint32_t kind = 0;
  AnyRecord data;
};

// The kind named by the JSON value at the reader (a string, or as a member
// value also {name: null}).
std::expected<std::uint32_t, json::ReadError> read_event_kind(json::Reader& reader, bool as_member);

std::expected<Event, json::ReadError> read_event_json(json::Reader& reader);
std::expected<void, json::WriteError> write_event_json(std::uint32_t kind, const void* data, json::Writer& writer);

std::expected<Event, binary::DecodeError> decode_event(binary::Decoder& decoder);
std::expected<void, json::WriteError> encode_event(std::uint32_t kind, const void* data, binary::Encoder& encoder);

}  // namespace murv::revision::interface
