// Debug text of records: "Name { field: value, ... }" in declaration order.

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace {

// Lists longer than this print only their length.
constexpr std::uint64_t kListedItems = 16;

// The bytes as text, each invalid sequence replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp;
    const std::size_t length = error_set::decode_utf8(text, at, cp);
    if (length == 0) {
      out += "\xef\xbf\xbd";
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
}

void append_text(std::string& out, std::string_view text, bool quoted) {
  if (!quoted) return append_lossy(out, text);
  std::string lossy;
  append_lossy(lossy, text);
  out.push_back('"');
  json::append_escaped(out, lossy);
  out.push_back('"');
}

void append_enum(std::string& out, const EnumDesc& desc, std::int32_t value) {
  const int position = detail::variant_position(desc, value);
  if (position < 0) {
    fmt::format_to(std::back_inserter(out), "{}", value);
  } else {
    out += desc.variants[position].debug;
  }
}

void append_element(std::string& out, const FieldDesc& field, const unsigned char* place) {
  switch (field.kind) {
    case Kind::Texts: append_text(out, detail::text_view(detail::load<MurvCString>(place)), field.flags & kDebugQuoted); break;
    case Kind::Bytes: fmt::format_to(std::back_inserter(out), "{}", *place); break;
    case Kind::U32s: fmt::format_to(std::back_inserter(out), "{}", detail::load<std::uint32_t>(place)); break;
    case Kind::Enums: append_enum(out, *field.enumeration, detail::load<std::int32_t>(place)); break;
    case Kind::List: write_debug_text(field.record(), place, out); break;
    default: break;
  }
}

void append_field(std::string& out, const FieldDesc& field, const unsigned char* place) {
  auto number = [&](auto value) { fmt::format_to(std::back_inserter(out), "{}", value); };
  switch (field.kind) {
    case Kind::U8: number(*place); break;
    case Kind::Bool: out += *place ? "true" : "false"; break;
    case Kind::U16: number(detail::load<std::uint16_t>(place)); break;
    case Kind::U32: number(detail::load<std::uint32_t>(place)); break;
    case Kind::U64:
    case Kind::Usize: number(detail::load<std::uint64_t>(place)); break;
    case Kind::I32: number(detail::load<std::int32_t>(place)); break;
    case Kind::I64: number(detail::load<std::int64_t>(place)); break;
    case Kind::Text: append_text(out, detail::text_view(detail::load<MurvCString>(place)), field.flags & kDebugQuoted); break;
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: {
      const auto array = detail::load<detail::RawArray>(place);
      if (array.len > kListedItems) {
        fmt::format_to(std::back_inserter(out), "[{} items...]", array.len);
        break;
      }
      const std::size_t size = detail::element_size(field);
      out.push_back('[');
      for (std::uint64_t e = 0; e < array.len; ++e) {
        if (e > 0) out += ", ";
        append_element(out, field, static_cast<const unsigned char*>(array.ptr) + e * size);
      }
      out.push_back(']');
      break;
    }
    case Kind::Hash: detail::append_hex(out, place, 32); break;
    case Kind::Id16: detail::append_hex(out, place, 16); break;
    case Kind::Address:
      detail::append_hex(out, place, 32);
      out.push_back('-');
      detail::append_hex(out, place + 32, 16);
      break;
    case Kind::HashPair:
      out.push_back('(');
      detail::append_hex(out, place, 32);
      out += ", ";
      detail::append_hex(out, place + 32, 32);
      out.push_back(')');
      break;
    case Kind::Fixed16:
      out.push_back('[');
      for (int k = 0; k < 16; ++k) fmt::format_to(std::back_inserter(out), "{}{}", k ? ", " : "", place[k]);
      out.push_back(']');
      break;
    case Kind::Enum: append_enum(out, *field.enumeration, detail::load<std::int32_t>(place)); break;
    case Kind::Nested: write_debug_text(field.record(), place, out); break;
    case Kind::BytesView: {
      const auto view = detail::load<MurvBytes>(place);
      fmt::format_to(std::back_inserter(out), "[{} bytes]", view.len);
      break;
    }
    case Kind::BytesMut: {
      const auto view = detail::load<MurvBytesMut>(place);
      const bool supplied = view.ptr != nullptr && static_cast<std::int64_t>(view.len) > 0;
      fmt::format_to(std::back_inserter(out), "MurvBytesMut {{ supplied: {}, len: {} }}", supplied, view.len);
      break;
    }
    case Kind::Metadata: detail::append_metadata_debug(out, place); break;
    case Kind::Binary: {
      const auto binary = detail::load<MurvBinary>(place);
      fmt::format_to(std::back_inserter(out), "MurvBinary {{ payload: {}, length: {} }}",
                     static_cast<const void*>(binary.payload), binary.length);
      break;
    }
  }
}

}  // namespace

namespace detail {
void append_field_debug(std::string& out, const FieldDesc& field, const unsigned char* place) {
  append_field(out, field, place);
}
}  // namespace detail

void write_debug_text(const RecordDesc& desc, const void* record, std::string& out) {
  out += desc.name;
  if (desc.count == 0) return;
  out += " { ";
  bool first = true;
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (field.flags & kDebugHidden) continue;
    if (!first) out += ", ";
    first = false;
    out += field.key;
    out += ": ";
    if (field.flags & kSecret) {
      out += "<hidden>";
    } else {
      append_field(out, field, detail::at(record, field));
    }
  }
  out += " }";
}

}  // namespace murv::revision::interface
