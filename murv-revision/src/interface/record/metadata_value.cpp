// Metadata values: adjacently tagged in JSON ({"tagName": kind, "data": payload}
// in either order, or [kind, payload]); a variant index and the payload in the
// compact form.

#include "murv-revision/src/interface/record/metadata_value.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "murv-revision/src/interface/binary/codec.hpp"
#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/tagged.hpp"

namespace murv::revision::interface::detail {
namespace {

static_assert(offsetof(MurvMetadataValue, string) == 8);
static_assert(sizeof(MurvMetadataValue) == 56);

// Tagged order: address, boolean, binary, context, hash, numeric, string.
constexpr std::uint32_t kNumbers[] = {1, 2, 255, 3, 4, 5, 6};
constexpr std::string_view kNames[] = {"address", "boolean", "binary", "context", "hash", "numeric", "string"};
constexpr std::string_view kDebugNames[] = {"Address", "Boolean", "Binary", "Context", "Hash", "Numeric", "String"};
constexpr std::string_view kExpecting = "adjacently tagged enum Tagged";

constexpr FieldDesc payload_field(Kind kind) { return FieldDesc{"data", {}, kind, nullptr, nullptr, 8, 0}; }
constexpr FieldDesc kPayloads[] = {payload_field(Kind::Address), payload_field(Kind::Bool), payload_field(Kind::Binary),
                                   payload_field(Kind::Id16),    payload_field(Kind::Hash), payload_field(Kind::U64),
                                   payload_field(Kind::Text)};

std::size_t tagged_position(std::uint32_t number) {
  for (std::size_t k = 0; k < std::size(kNumbers); ++k) {
    if (kNumbers[k] == number) return k;
  }
  return 2;  // every other number is binary
}

const TaggedKinds& metadata_kinds() {
  static const TaggedKinds kinds = [] {
    TaggedKinds result;
    result.expecting = kExpecting;
    for (auto name : kNames) result.names.push_back(name);
    return result;
  }();
  return kinds;
}

}  // namespace

const FieldDesc& metadata_payload(std::uint32_t kind) { return kPayloads[tagged_position(kind)]; }

std::expected<void, json::ReadError> json_read_metadata(json::Reader& reader, unsigned char* place) {
  TaggedPayload payload;
  payload.direct = [&](std::size_t index, json::Reader& source) {
    detail::store(place, kNumbers[index]);
    return json_read_field(kPayloads[index], source, place + 8);
  };
  payload.buffered = [&](std::size_t index, const json::Value& value, const json::Reader& position) {
    detail::store(place, kNumbers[index]);
    return buffered_read_field(kPayloads[index], value, position, place + 8);
  };
  auto done = read_tagged(metadata_kinds(), reader, payload);
  if (!done) release_field(FieldDesc{"value", {}, Kind::Metadata, nullptr, nullptr, 0, 0}, place);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<void, json::ReadError> buffered_read_metadata(const json::Value& value, const json::Reader& position,
                                                            unsigned char* place) {
  TaggedPayload payload;
  payload.buffered = [&](std::size_t index, const json::Value& data, const json::Reader& at) {
    detail::store(place, kNumbers[index]);
    return buffered_read_field(kPayloads[index], data, at, place + 8);
  };
  auto done = read_tagged_buffered(metadata_kinds(), value, position, payload);
  if (!done) release_field(FieldDesc{"value", {}, Kind::Metadata, nullptr, nullptr, 0, 0}, place);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<void, json::WriteError> json_write_metadata(const unsigned char* place, json::Writer& writer) {
  const std::size_t index = tagged_position(detail::load<std::uint32_t>(place));
  writer.begin_object();
  writer.key("tagName");
  if (auto done = writer.string(kNames[index]); !done) return done;
  writer.key("data");
  if (auto done = json_write_field(kPayloads[index], place + 8, writer); !done) return done;
  writer.end_object();
  return {};
}

std::expected<void, json::WriteError> encode_metadata(const unsigned char* place, binary::Encoder& encoder) {
  const std::size_t index = tagged_position(detail::load<std::uint32_t>(place));
  encoder.u8(static_cast<std::uint8_t>(index));
  return encode_field(kPayloads[index], place + 8, encoder);
}

std::expected<void, binary::DecodeError> decode_metadata(binary::Decoder& decoder, unsigned char* place) {
  auto index = decoder.u8();
  if (!index) return std::unexpected(index.error());
  if (*index >= std::size(kNumbers)) {
    return std::unexpected(binary::DecodeError{fmt::format("metadata kind index {} is out of range", *index)});
  }
  detail::store(place, kNumbers[*index]);
  return decode_field(kPayloads[*index], decoder, place + 8);
}

void append_metadata_debug(std::string& out, const unsigned char* place) {
  const std::size_t index = tagged_position(detail::load<std::uint32_t>(place));
  out += kDebugNames[index];
  out.push_back('(');
  append_field_debug(out, kPayloads[index], place + 8);
  out.push_back(')');
}

}  // namespace murv::revision::interface::detail
