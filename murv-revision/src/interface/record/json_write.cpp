// Writing records as JSON: the object form, every field present, keys in
// declaration order.

#include <fmt/format.h>

#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/base64.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace {

using Result = std::expected<void, json::WriteError>;

Result write_enum(const EnumDesc& desc, std::int32_t value, json::Writer& writer) {
  const int position = detail::variant_position(desc, value);
  // A value outside the enumeration has no name to write.
  if (position < 0) return std::unexpected(json::WriteError{fmt::format("invalid {} value {}", desc.name, value)});
  return writer.string(desc.variants[position].json);
}

Result write_element(const FieldDesc& field, const unsigned char* place, json::Writer& writer) {
  switch (field.kind) {
    case Kind::Texts: return writer.string(detail::text_view(detail::load<MurvCString>(place)));
    case Kind::Bytes: writer.unsigned_number(*place); return {};
    case Kind::U32s: writer.unsigned_number(detail::load<std::uint32_t>(place)); return {};
    case Kind::Enums: return write_enum(*field.enumeration, detail::load<std::int32_t>(place), writer);
    case Kind::List: return write_json(field.record(), place, writer);
    default: return {};
  }
}

Result write_field(const FieldDesc& field, const unsigned char* place, json::Writer& writer) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::Bool:
      if (field.kind == Kind::Bool) {
        writer.boolean(*place != 0);
      } else {
        writer.unsigned_number(*place);
      }
      return {};
    case Kind::U16: writer.unsigned_number(detail::load<std::uint16_t>(place)); return {};
    case Kind::U32: writer.unsigned_number(detail::load<std::uint32_t>(place)); return {};
    case Kind::U64:
    case Kind::Usize: writer.unsigned_number(detail::load<std::uint64_t>(place)); return {};
    case Kind::I32: writer.signed_number(detail::load<std::int32_t>(place)); return {};
    case Kind::I64: writer.signed_number(detail::load<std::int64_t>(place)); return {};
    case Kind::Text: return writer.string(detail::text_view(detail::load<MurvCString>(place)));
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: {
      const auto array = detail::load<detail::RawArray>(place);
      const std::size_t size = detail::element_size(field);
      writer.begin_array();
      for (std::uint64_t k = 0; k < array.len; ++k) {
        if (auto done = write_element(field, static_cast<const unsigned char*>(array.ptr) + k * size, writer); !done) {
          return done;
        }
      }
      writer.end_array();
      return {};
    }
    case Kind::Hash: writer.hex_string(place, 32); return {};
    case Kind::Id16: writer.hex_string(place, 16); return {};
    case Kind::Address: {
      std::string text;
      detail::append_hex(text, place, 32);
      text.push_back('-');
      detail::append_hex(text, place + 32, 16);
      return writer.string(text);
    }
    case Kind::HashPair:
      writer.begin_array();
      writer.hex_string(place, 32);
      writer.hex_string(place + 32, 32);
      writer.end_array();
      return {};
    case Kind::Fixed16:
      writer.begin_array();
      for (int k = 0; k < 16; ++k) writer.unsigned_number(place[k]);
      writer.end_array();
      return {};
    case Kind::Enum: return write_enum(*field.enumeration, detail::load<std::int32_t>(place), writer);
    case Kind::Nested: return write_json(field.record(), place, writer);
    case Kind::BytesView: {
      const auto view = detail::load<MurvBytes>(place);
      writer.begin_array();
      for (std::uint64_t k = 0; view.ptr != nullptr && k < view.len; ++k) writer.unsigned_number(view.ptr[k]);
      writer.end_array();
      return {};
    }
    case Kind::BytesMut: return {};
    case Kind::Metadata: return detail::json_write_metadata(place, writer);
    case Kind::Binary: {
      const auto binary = detail::load<MurvBinary>(place);
      const std::string_view bytes(reinterpret_cast<const char*>(binary.payload), binary.payload ? binary.length : 0);
      return writer.string(base64_encode(bytes));
    }
  }
  return {};
}

}  // namespace

namespace detail {
std::expected<void, json::WriteError> json_write_field(const FieldDesc& field, const unsigned char* place,
                                                       json::Writer& writer) {
  return write_field(field, place, writer);
}
}  // namespace detail

std::expected<void, json::WriteError> write_json(const RecordDesc& desc, const void* record, json::Writer& writer) {
  writer.begin_object();
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (!detail::in_forms(field)) continue;
    writer.key(field.key);
    if (auto done = write_field(field, detail::at(record, field), writer); !done) return done;
  }
  writer.end_object();
  return {};
}

}  // namespace murv::revision::interface
