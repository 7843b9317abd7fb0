#include "murv-revision/src/interface/envelope/command.hpp"

#include <vector>

#include <fmt/format.h>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/schema/command_kinds.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::revision::interface {
namespace {

#define MURV_COMMAND_ENTRY(index, name, Record) CommandKind{#name, &describe<Record>},
constexpr CommandKind kCommandKinds[] = {MURV_COMMAND_KINDS(MURV_COMMAND_ENTRY)};
#undef MURV_COMMAND_ENTRY
static_assert(std::size(kCommandKinds) == 157);

const std::string& unknown_variant_list() {
  static const std::string text = [] {
    std::vector<std::string_view> names;
    for (const auto& kind : kCommandKinds) names.push_back(kind.name);
    return json::variant_list(names);
  }();
  return text;
}

std::expected<std::uint32_t, json::ReadError> variant_from_name(json::Reader& reader, std::string_view name) {
  const int index = command_by_name(name);
  if (index < 0) {
    return std::unexpected(reader.error(fmt::format("unknown variant `{}`, expected {}", name, unknown_variant_list())));
  }
  return static_cast<std::uint32_t>(index);
}

}  // namespace

std::span<const CommandKind> command_kinds() { return kCommandKinds; }

int command_by_name(std::string_view name) {
  for (std::size_t k = 0; k < std::size(kCommandKinds); ++k) {
    if (kCommandKinds[k].name.size() == name.size() && kCommandKinds[k].name == name) return static_cast<int>(k);
  }
  return -1;
}

std::expected<Command, json::ReadError> read_command_json(json::Reader& reader) {
  std::string scratch;
  const json::Next next = reader.peek();
  if (next == json::Next::String) {
    auto name = reader.read_string(scratch);
    if (!name) return std::unexpected(name.error());
    if (auto tag = variant_from_name(reader, *name); !tag) return std::unexpected(tag.error());
    return std::unexpected(reader.error("invalid type: unit variant, expected newtype variant"));
  }
  if (next != json::Next::Object) {
    return std::unexpected(reader.expected_value());
  }
  if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
  bool first = true;
  std::string_view key;
  auto more = reader.next_key(first, key, scratch);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(reader.error("expected value"));
  auto tag = variant_from_name(reader, key);
  if (!tag) return std::unexpected(tag.error());
  Command command;
  command.tag = *tag;
  command.args = AnyRecord(kCommandKinds[*tag].record());
  if (auto done = read_json(*command.args.desc(), reader, command.args.get()); !done) return std::unexpected(done.error());
  if (auto done = reader.end_single_member_object(); !done) return std::unexpected(done.error());
  return command;
}

std::expected<void, json::WriteError> write_command_json(std::uint32_t tag, const void* args, json::Writer& writer) {
  if (tag >= std::size(kCommandKinds)) return std::unexpected(json::WriteError{fmt::format("invalid command tag {}", tag)});
  writer.begin_object();
  writer.key(kCommandKinds[tag].name);
  if (auto done = write_json(kCommandKinds[tag].record(), args, writer); !done) return done;
  writer.end_object();
  return {};
}

std::expected<Command, binary::DecodeError> decode_command(binary::Decoder& decoder) {
  auto tag = decoder.u8();
  if (!tag) return std::unexpected(tag.error());
  if (*tag >= std::size(kCommandKinds)) {
    return std::unexpected(binary::DecodeError{fmt::format("command tag {} is out of range", *tag)});
  }
  Command command;
  command.tag = *tag;
  command.args = AnyRecord(kCommandKinds[*tag].record());
  if (auto done = decode_binary(*command.args.desc(), decoder, command.args.get()); !done) {
    return std::unexpected(done.error());
  }
  return command;
}

std::expected<void, json::WriteError> encode_command(std::uint32_t tag, const void* args, binary::Encoder& encoder) {
  if (tag >= std::size(kCommandKinds)) return std::unexpected(json::WriteError{fmt::format("invalid command tag {}", tag)});
  encoder.u8(static_cast<std::uint8_t>(tag));
  return encode_binary(kCommandKinds[tag].record(), args, encoder);
}

std::string command_debug_text(std::uint32_t tag, const void* args) {
  std::string out;
  if (tag < std::size(kCommandKinds)) write_debug_text(kCommandKinds[tag].record(), args, out);
  return out;
}

}  // namespace murv::revision::interface
