// Reading records from a buffered tree (data that came before its tag name).
// Same rules as the JSON text path, plus the forms only a tree can hold: byte
// string keys and texts, integer keys selecting fields by position, enums by
// index, and the sequence-too-long text.

#include <fmt/format.h>

#include <vector>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/base64.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace detail {
const FieldDesc* first_missing(const RecordDesc& desc, const std::vector<bool>& seen);
int find_field(const RecordDesc& desc, std::string_view key);
std::string missing_text(const FieldDesc& field);
}  // namespace detail

namespace {

using json::ReadError;
using json::Value;
using Result = std::expected<void, ReadError>;

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return fmt::format("boolean `{}`", value.boolean);
    case Value::Kind::U64: return fmt::format("integer `{}`", value.u);
    case Value::Kind::I64: return fmt::format("integer `{}`", value.i);
    case Value::Kind::F64: return fmt::format("floating point `{}`", json::float_text(value.f));
    case Value::Kind::Text: return json::describe_string(value.text);
    case Value::Kind::Bytes: return "byte array";
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "unit";
}

class BufferedReader {
 public:
  explicit BufferedReader(const json::Reader& position) : position_(position) {}

  ReadError error(std::string message) const { return position_.error(std::move(message)); }
  ReadError invalid_type(const Value& value, std::string_view expecting) const {
    return error(fmt::format("invalid type: {}, expected {}", describe(value), expecting));
  }

  Result record(const RecordDesc& desc, const Value& value, void* out);
  Result field(const FieldDesc& field, const Value& value, unsigned char* place);

 private:
  Result element(const FieldDesc& field, const Value& value, unsigned char* place);
  Result list(const FieldDesc& field, const Value& value, unsigned char* place);
  Result text(const Value& value, MurvCString& out);
  std::expected<std::uint64_t, ReadError> unsigned_number(const Value& value, std::uint64_t max, std::string_view word);
  std::expected<std::int64_t, ReadError> signed_number(const Value& value, std::int64_t min, std::int64_t max,
                                                       std::string_view word);
  Result hex(const Value& value, unsigned char* out, std::size_t bytes);
  Result enumeration(const EnumDesc& desc, const Value& value, std::int32_t& out);

  const json::Reader& position_;
};

Result BufferedReader::text(const Value& value, MurvCString& out) {
  if (value.kind == Value::Kind::Bytes) {
    if (!error_set::is_valid_utf8(value.text)) return std::unexpected(error("invalid value: byte array, expected a string"));
  } else if (value.kind != Value::Kind::Text) {
    return std::unexpected(invalid_type(value, "a string"));
  }
  out = detail::make_text(value.text);
  return {};
}

std::expected<std::uint64_t, ReadError> BufferedReader::unsigned_number(const Value& value, std::uint64_t max,
                                                                        std::string_view word) {
  if (value.kind == Value::Kind::U64 && value.u <= max) return value.u;
  if (value.kind == Value::Kind::U64 || value.kind == Value::Kind::I64) {
    return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe(value), word)));
  }
  return std::unexpected(invalid_type(value, word));
}

std::expected<std::int64_t, ReadError> BufferedReader::signed_number(const Value& value, std::int64_t min,
                                                                     std::int64_t max, std::string_view word) {
  if (value.kind == Value::Kind::U64 && value.u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(value.u);
  if (value.kind == Value::Kind::I64 && value.i >= min && value.i <= max) return value.i;
  if (value.kind == Value::Kind::U64 || value.kind == Value::Kind::I64) {
    return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe(value), word)));
  }
  return std::unexpected(invalid_type(value, word));
}

Result BufferedReader::hex(const Value& value, unsigned char* out, std::size_t bytes) {
  if (value.kind == Value::Kind::Bytes) {
    if (value.text.size() != bytes) {
      return std::unexpected(error(fmt::format(
          "expecting buffer of length {}, got {}, err: could not convert slice to array", bytes, value.text.size())));
    }
    std::memcpy(out, value.text.data(), bytes);
    return {};
  }
  if (value.kind != Value::Kind::Text) return std::unexpected(invalid_type(value, "a hex string or byte buffer"));
  std::string problem;
  if (!detail::decode_hex(value.text, out, bytes, problem)) return std::unexpected(error(problem));
  return {};
}

Result BufferedReader::enumeration(const EnumDesc& desc, const Value& value, std::int32_t& out) {
  const Value* name = &value;
  if (value.kind == Value::Kind::Object) {
    if (value.members.size() != 1) return std::unexpected(error("invalid value: map, expected map with a single key"));
    name = &value.members[0].first;
    const Value& unit = value.members[0].second;
    const bool empty_map = unit.kind == Value::Kind::Object && unit.members.empty();
    if (name->kind == Value::Kind::U64) {
      if (name->u >= desc.count) {
        return std::unexpected(error(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                                                 name->u, desc.count)));
      }
      if (unit.kind != Value::Kind::Null && !empty_map) return std::unexpected(invalid_type(unit, "unit"));
      out = desc.variants[name->u].value;
      return {};
    }
    if (name->kind != Value::Kind::Text && name->kind != Value::Kind::Bytes) {
      return std::unexpected(invalid_type(*name, "variant identifier"));
    }
    const EnumVariant* variant = detail::variant_by_name(desc, name->text);
    if (variant == nullptr) return std::unexpected(error(detail::unknown_variant_text(desc, name->text)));
    if (unit.kind != Value::Kind::Null && !empty_map) return std::unexpected(invalid_type(unit, "unit"));
    out = variant->value;
    return {};
  }
  if (value.kind != Value::Kind::Text && value.kind != Value::Kind::Bytes) {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  const EnumVariant* variant = detail::variant_by_name(desc, name->text);
  if (variant == nullptr) return std::unexpected(error(detail::unknown_variant_text(desc, name->text)));
  out = variant->value;
  return {};
}

Result BufferedReader::element(const FieldDesc& field, const Value& value, unsigned char* place) {
  switch (field.kind) {
    case Kind::Texts: {
      MurvCString out{};
      if (auto done = text(value, out); !done) return done;
      detail::store(place, out);
      return {};
    }
    case Kind::Bytes: {
      auto number = unsigned_number(value, UINT8_MAX, "u8");
      if (!number) return std::unexpected(number.error());
      *place = static_cast<unsigned char>(*number);
      return {};
    }
    case Kind::U32s: {
      auto number = unsigned_number(value, UINT32_MAX, "u32");
      if (!number) return std::unexpected(number.error());
      detail::store(place, static_cast<std::uint32_t>(*number));
      return {};
    }
    case Kind::Enums: {
      std::int32_t out = 0;
      if (auto done = enumeration(*field.enumeration, value, out); !done) return done;
      detail::store(place, static_cast<std::uint32_t>(out));
      return {};
    }
    case Kind::List: {
      auto done = record(field.record(), value, place);
      if (!done) release(field.record(), place);
      return done;
    }
    default: return {};
  }
}

Result BufferedReader::list(const FieldDesc& field, const Value& value, unsigned char* place) {
  if (value.kind == Value::Kind::Bytes && field.kind == Kind::Bytes) {
    detail::store(place, detail::make_array(value.text.data(), value.text.size(), 1));
    return {};
  }
  if (value.kind != Value::Kind::Array) return std::unexpected(invalid_type(value, "a sequence"));
  const std::size_t size = detail::element_size(field);
  const std::size_t count = value.items.size();
  // The tree already holds every element, so the block size is known and bounded by it.
  unsigned char* block = count == 0 ? nullptr : static_cast<unsigned char*>(std::calloc(count, size));
  if (count != 0 && block == nullptr) throw std::bad_alloc();
  for (std::size_t k = 0; k < count; ++k) {
    if (auto done = element(field, value.items[k], block + k * size); !done) {
      detail::RawArray partial{block, k};
      detail::store(place, partial);
      return done;
    }
  }
  detail::store(place, detail::RawArray{block, count});
  return {};
}

Result BufferedReader::field(const FieldDesc& field, const Value& value, unsigned char* place) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
    case Kind::Usize: {
      const auto limits = detail::unsigned_kind(field.kind);
      auto number = unsigned_number(value, limits.max, limits.word);
      if (!number) return std::unexpected(number.error());
      detail::store_unsigned(field.kind, place, *number);
      return {};
    }
    case Kind::I32: {
      auto number = signed_number(value, INT32_MIN, INT32_MAX, "i32");
      if (!number) return std::unexpected(number.error());
      detail::store(place, static_cast<std::int32_t>(*number));
      return {};
    }
    case Kind::I64: {
      auto number = signed_number(value, INT64_MIN, INT64_MAX, "i64");
      if (!number) return std::unexpected(number.error());
      detail::store(place, *number);
      return {};
    }
    case Kind::Bool:
      if (value.kind != Value::Kind::Bool) return std::unexpected(invalid_type(value, "a boolean"));
      *place = value.boolean ? 1 : 0;
      return {};
    case Kind::Text: {
      MurvCString out{};
      if (auto done = text(value, out); !done) return done;
      detail::store(place, out);
      return {};
    }
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: return list(field, value, place);
    case Kind::Hash: return hex(value, place, 32);
    case Kind::Id16: return hex(value, place, 16);
    case Kind::Address: {
      constexpr std::string_view kExpected = "address format <64 hex>-<32 hex>";
      if (value.kind != Value::Kind::Text) return std::unexpected(invalid_type(value, kExpected));
      Address address{};
      std::string problem;
      if (!detail::decode_address(value.text, address, problem)) {
        return std::unexpected(
            error(fmt::format("invalid value: {}, expected {}, {}", describe(value), kExpected, problem)));
      }
      detail::store(place, address);
      return {};
    }
    case Kind::HashPair:
    case Kind::Fixed16: {
      const bool pair = field.kind == Kind::HashPair;
      const std::size_t length = pair ? 2 : 16;
      const std::string expecting = fmt::format("an array of length {}", length);
      if (value.kind != Value::Kind::Array) return std::unexpected(invalid_type(value, expecting));
      if (value.items.size() != length) {
        return std::unexpected(error(fmt::format("invalid length {}, expected {}", value.items.size(), expecting)));
      }
      for (std::size_t k = 0; k < length; ++k) {
        if (pair) {
          if (auto done = hex(value.items[k], place + 32 * k, 32); !done) return done;
        } else {
          auto number = unsigned_number(value.items[k], UINT8_MAX, "u8");
          if (!number) return std::unexpected(number.error());
          place[k] = static_cast<unsigned char>(*number);
        }
      }
      return {};
    }
    case Kind::Enum: {
      std::int32_t out = 0;
      if (auto done = enumeration(*field.enumeration, value, out); !done) return done;
      detail::store(place, out);
      return {};
    }
    case Kind::Nested: return record(field.record(), value, place);
    case Kind::BytesView: return std::unexpected(error(std::string(detail::kBorrowedView)));
    case Kind::BytesMut: return {};
    case Kind::Metadata: return detail::buffered_read_metadata(value, position_, place);
    case Kind::Binary: {
      if (value.kind != Value::Kind::Text) return std::unexpected(invalid_type(value, "a string"));
      auto bytes = base64_decode(value.text);
      if (!bytes) return std::unexpected(error(bytes.error()));
      const auto array = detail::make_array(bytes->data(), bytes->size(), 1);
      detail::store(place, MurvBinary{static_cast<std::uint8_t*>(array.ptr), array.len});
      return {};
    }
  }
  return {};
}

Result BufferedReader::record(const RecordDesc& desc, const Value& value, void* out) {
  if (value.kind == Value::Kind::Array) {
    const std::size_t total = value.items.size();
    const std::uint32_t expected = detail::form_count(desc);
    std::uint32_t position = 0;
    for (std::uint32_t k = 0; k < desc.count; ++k) {
      if (!detail::in_forms(desc.fields[k])) continue;
      if (position >= total) {
        for (std::uint32_t rest = k; rest < desc.count; ++rest) {
          if (detail::in_forms(desc.fields[rest]) && !(desc.fields[rest].flags & kDefaulted)) {
            return std::unexpected(
                error(fmt::format("invalid length {}, expected {}", position, detail::length_text(desc))));
          }
        }
        return {};
      }
      const FieldDesc& f = desc.fields[k];
      if (auto done = field(f, value.items[position], detail::at(out, f)); !done) return done;
      ++position;
    }
    if (total > expected) {
      return std::unexpected(error(fmt::format("invalid length {}, expected {} element{} in sequence", total,
                                               expected, expected == 1 ? "" : "s")));
    }
    return {};
  }
  if (value.kind != Value::Kind::Object) {
    return std::unexpected(invalid_type(value, fmt::format("struct {}", desc.name)));
  }
  std::vector<bool> seen(desc.count, false);
  for (const auto& [key, member] : value.members) {
    int index = -1;
    if (key.kind == Value::Kind::Text || key.kind == Value::Kind::Bytes) {
      index = detail::find_field(desc, key.text);
    } else if (key.kind == Value::Kind::U64) {
      index = key.u < detail::form_count(desc) ? static_cast<int>(key.u) : -1;
    } else {
      return std::unexpected(invalid_type(key, "field identifier"));
    }
    if (index < 0) continue;
    const FieldDesc& f = desc.fields[index];
    if (seen[index]) return std::unexpected(error(fmt::format("duplicate field `{}`", f.key)));
    seen[index] = true;
    if (auto done = field(f, member, detail::at(out, f)); !done) return done;
  }
  if (const FieldDesc* missing = detail::first_missing(desc, seen)) {
    return std::unexpected(error(detail::missing_text(*missing)));
  }
  return {};
}

}  // namespace

namespace detail {

std::expected<void, json::ReadError> buffered_read_field(const FieldDesc& field, const json::Value& value,
                                                         const json::Reader& position, unsigned char* place) {
  BufferedReader reader(position);
  return reader.field(field, value, place);
}

std::string describe_buffered(const json::Value& value) { return describe(value); }

}  // namespace detail

std::expected<void, json::ReadError> read_buffered(const RecordDesc& desc, const json::Value& value,
                                                   const json::Reader& position, void* out) {
  BufferedReader reader(position);
  auto done = reader.record(desc, value, out);
  if (!done) release(desc, out);
  return done;
}

}  // namespace murv::revision::interface
