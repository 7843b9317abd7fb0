#pragma once

// Commands: one variant per call (0-156) carrying its argument record. JSON
// form {"<Variant>":{...}} with exactly one member; compact form: the tag
// byte, then the record.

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

struct CommandKind {
  std::string_view name;
  DescribeFn record;
};

// Indexed by tag.
std::span<const CommandKind> command_kinds();
int command_by_name(std::string_view name);

struct Command {
  std::uint32_t tag = 0;
  AnyRecord args;
};

std::expected<Command, json::ReadError> read_command_json(json::Reader& reader);
std::expected<void, json::WriteError> write_command_json(std::uint32_t tag, const void* args, json::Writer& writer);

std::expected<Command, binary::DecodeError> decode_command(binary::Decoder& decoder);
std::expected<void, json::WriteError> encode_command(std::uint32_t tag, const void* args, binary::Encoder& encoder);

// "Name { field: value, ... }" for the "Command arguments: " log line.
std::string command_debug_text(std::uint32_t tag, const void* args);

}  // namespace murv::revision::interface
