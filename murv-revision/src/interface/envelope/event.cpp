#include "murv-revision/src/interface/envelope/event.hpp"

#include <fmt/format.h>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/tagged.hpp"
#include "murv-revision/src/interface/schema/event_kinds.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::revision::interface {
namespace {

#define MURV_EVENT_ENTRY(index, name, Record) EventKind{#name, &describe<Record>},
constexpr EventKind kEventKinds[] = {MURV_EVENT_KINDS(MURV_EVENT_ENTRY)};
#undef MURV_EVENT_ENTRY
static_assert(std::size(kEventKinds) == 233);

const detail::TaggedKinds& tagged_events() {
  static const detail::TaggedKinds kinds = [] {
    detail::TaggedKinds result;
    result.expecting = "adjacently tagged enum MurvEvent";
    for (const auto& kind : kEventKinds) result.names.push_back(kind.name);
    return result;
  }();
  return kinds;
}

}  // namespace

std::span<const EventKind> event_kinds() { return kEventKinds; }

int event_kind_by_name(std::string_view name) {
  const std::size_t index = detail::find_kind(tagged_events(), name);
  return index == static_cast<std::size_t>(-1) ? -1 : static_cast<int>(index);
}

std::expected<std::uint32_t, json::ReadError> read_event_kind(json::Reader& reader, bool as_member) {
  auto index = detail::read_kind_name(tagged_events(), reader, as_member);
  if (!index) return std::unexpected(index.error());
  return static_cast<std::uint32_t>(*index);
}

std::expected<Event, json::ReadError> read_event_json(json::Reader& reader) {
  Event event;
  detail::TaggedPayload payload;
  payload.direct = [&](std::size_t index, json::Reader& source) {
    event.kind = static_cast<std::uint32_t>(index);
    event.data = AnyRecord(kEventKinds[index].record());
    return read_json(*event.data.desc(), source, event.data.get());
  };
  payload.buffered = [&](std::size_t index, const json::Value& value, const json::Reader& position) {
    event.kind = static_cast<std::uint32_t>(index);
    event.data = AnyRecord(kEventKinds[index].record());
    return read_buffered(*event.data.desc(), value, position, event.data.get());
  };
  auto done = detail::read_tagged(tagged_events(), reader, payload);
  if (!done) return std::unexpected(done.error());
  return event;
}

std::expected<void, json::WriteError> write_event_json(std::uint32_t kind, const void* data, json::Writer& writer) {
  if (kind >= std::size(kEventKinds)) return std::unexpected(json::WriteError{fmt::format("invalid event kind {}", kind)});
  writer.begin_object();
  writer.key("tagName");
  if (auto done = writer.string(kEventKinds[kind].name); !done) return done;
  writer.key("data");
  if (auto done = write_json(kEventKinds[kind].record(), data, writer); !done) return done;
  writer.end_object();
  return {};
}

std::expected<Event, binary::DecodeError> decode_event(binary::Decoder& decoder) {
  auto kind = decoder.u8();
  if (!kind) return std::unexpected(kind.error());
  if (*kind >= std::size(kEventKinds)) {
    return std::unexpected(binary::DecodeError{fmt::format("event kind {} is out of range", *kind)});
  }
  Event event;
  event.kind = *kind;
  event.data = AnyRecord(kEventKinds[*kind].record());
  if (auto done = decode_binary(*event.data.desc(), decoder, event.data.get()); !done) return std::unexpected(done.error());
  return event;
}

std::expected<void, json::WriteError> encode_event(std::uint32_t kind, const void* data, binary::Encoder& encoder) {
  if (kind >= std::size(kEventKinds)) return std::unexpected(json::WriteError{fmt::format("invalid event kind {}", kind)});
  encoder.u8(static_cast<std::uint8_t>(kind));
  return encode_binary(kEventKinds[kind].record(), data, encoder);
}

}  // namespace murv::revision::interface
