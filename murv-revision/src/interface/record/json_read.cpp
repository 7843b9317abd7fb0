// Reading records from JSON text: the object form, the array form, every field
// kind. A read that fails releases what it built (the caller's record is
// released by read_json itself before the error is returned).

#include <fmt/format.h>

#include <functional>
#include <vector>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/base64.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace {

using json::Next;
using json::ReadError;
using Result = std::expected<void, ReadError>;

Result read_fields(const RecordDesc& desc, json::Reader& reader, void* out);

std::string struct_text(const RecordDesc& desc) { return fmt::format("struct {}", desc.name); }


Result read_hex(json::Reader& reader, unsigned char* out, std::size_t bytes) {
  if (reader.peek() != Next::String) return std::unexpected(reader.invalid_type("a hex string or byte buffer"));
  std::string scratch;
  auto text = reader.read_string(scratch);
  if (!text) return std::unexpected(text.error());
  std::string error;
  if (!detail::decode_hex(*text, out, bytes, error)) return std::unexpected(reader.error(error));
  return {};
}

constexpr std::string_view kAddressExpected = "address format <64 hex>-<32 hex>";

Result read_address(json::Reader& reader, Address& out) {
  if (reader.peek() != Next::String) return std::unexpected(reader.invalid_type(kAddressExpected));
  std::string scratch;
  auto text = reader.read_string(scratch);
  if (!text) return std::unexpected(text.error());
  std::string error;
  if (!detail::decode_address(*text, out, error)) {
    return std::unexpected(reader.error(
        fmt::format("invalid value: {}, expected {}, {}", json::describe_string(*text), kAddressExpected, error)));
  }
  return {};
}

Result read_enum(const EnumDesc& desc, json::Reader& reader, std::int32_t& out) {
  std::string scratch;
  std::string_view name;
  const Next next = reader.peek();
  if (next == Next::String) {
    auto text = reader.read_string(scratch);
    if (!text) return std::unexpected(text.error());
    name = *text;
  } else if (next == Next::Object) {
    if (auto begun = reader.begin_object(); !begun) return begun;
    bool first = true;
    auto more = reader.next_key(first, name, scratch);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error("expected value"));
  } else {
    return std::unexpected(reader.expected_value());
  }
  const EnumVariant* variant = detail::variant_by_name(desc, name);
  if (variant == nullptr) return std::unexpected(reader.error(detail::unknown_variant_text(desc, name)));
  if (next == Next::Object) {
    if (reader.peek() != Next::Null) return std::unexpected(reader.invalid_type("unit"));
    if (auto done = reader.read_null(); !done) return done;
    if (auto done = reader.end_single_member_object(); !done) return done;
  }
  out = variant->value;
  return {};
}

// Reads one element of a list field into `place` (element storage).
Result read_element(const FieldDesc& field, json::Reader& reader, unsigned char* place) {
  switch (field.kind) {
    case Kind::Texts: {
      std::string scratch;
      auto text = reader.read_text(scratch);
      if (!text) return std::unexpected(text.error());
      detail::store(place, detail::make_text(*text));
      return {};
    }
    case Kind::Bytes: {
      auto value = reader.read_unsigned(UINT8_MAX, "u8");
      if (!value) return std::unexpected(value.error());
      *place = static_cast<unsigned char>(*value);
      return {};
    }
    case Kind::U32s: {
      auto value = reader.read_unsigned(UINT32_MAX, "u32");
      if (!value) return std::unexpected(value.error());
      detail::store(place, static_cast<std::uint32_t>(*value));
      return {};
    }
    case Kind::Enums: {
      std::int32_t value = 0;
      if (auto done = read_enum(*field.enumeration, reader, value); !done) return done;
      detail::store(place, static_cast<std::uint32_t>(value));
      return {};
    }
    case Kind::List: return read_json(field.record(), reader, place);
    default: return {};
  }
}

void release_elements(const FieldDesc& field, unsigned char* elements, std::size_t count) {
  const std::size_t size = detail::element_size(field);
  for (std::size_t k = 0; k < count; ++k) {
    unsigned char* place = elements + k * size;
    if (field.kind == Kind::Texts) {
      auto text = detail::load<MurvCString>(place);
      detail::free_text(text);
    } else if (field.kind == Kind::List) {
      release(field.record(), place);
    }
  }
}

Result read_list(const FieldDesc& field, json::Reader& reader, unsigned char* place) {
  if (reader.peek() != Next::Array) return std::unexpected(reader.invalid_type("a sequence"));
  if (auto begun = reader.begin_array(); !begun) return begun;
  const std::size_t size = detail::element_size(field);
  // Elements collect in an aligned growable buffer and move into one exact block.
  std::vector<std::max_align_t> storage;
  std::size_t count = 0;
  bool first = true;
  while (true) {
    auto more = reader.next_element(first);
    if (!more) {
      release_elements(field, reinterpret_cast<unsigned char*>(storage.data()), count);
      return std::unexpected(more.error());
    }
    if (!*more) break;
    const std::size_t needed = ((count + 1) * size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    if (needed > storage.size()) storage.resize(std::max(needed, storage.size() * 2));
    unsigned char* element = reinterpret_cast<unsigned char*>(storage.data()) + count * size;
    std::memset(element, 0, size);
    if (auto done = read_element(field, reader, element); !done) {
      release_elements(field, reinterpret_cast<unsigned char*>(storage.data()), count);
      return done;
    }
    ++count;
  }
  detail::store(place, detail::make_array(storage.data(), count, size));
  return {};
}

Result read_fixed(json::Reader& reader, std::size_t length, std::string_view expecting,
                  const std::function<Result(std::size_t)>& element) {
  if (reader.peek() != Next::Array) return std::unexpected(reader.invalid_type(expecting));
  if (auto begun = reader.begin_array(); !begun) return begun;
  bool first = true;
  for (std::size_t k = 0; k < length; ++k) {
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error(fmt::format("invalid length {}, expected {}", k, expecting)));
    if (auto done = element(k); !done) return done;
  }
  return reader.end_fixed_array();
}

Result read_field(const FieldDesc& field, json::Reader& reader, unsigned char* place) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
    case Kind::Usize: {
      const auto limits = detail::unsigned_kind(field.kind);
      auto value = reader.read_unsigned(limits.max, limits.word);
      if (!value) return std::unexpected(value.error());
      detail::store_unsigned(field.kind, place, *value);
      return {};
    }
    case Kind::I32: {
      auto value = reader.read_signed(INT32_MIN, INT32_MAX, "i32");
      if (!value) return std::unexpected(value.error());
      detail::store(place, static_cast<std::int32_t>(*value));
      return {};
    }
    case Kind::I64: {
      auto value = reader.read_signed(INT64_MIN, INT64_MAX, "i64");
      if (!value) return std::unexpected(value.error());
      detail::store(place, *value);
      return {};
    }
    case Kind::Bool: {
      auto value = reader.read_boolean();
      if (!value) return std::unexpected(value.error());
      *place = *value ? 1 : 0;
      return {};
    }
    case Kind::Text: {
      std::string scratch;
      auto text = reader.read_text(scratch);
      if (!text) return std::unexpected(text.error());
      detail::store(place, detail::make_text(*text));
      return {};
    }
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: return read_list(field, reader, place);
    case Kind::Hash: return read_hex(reader, place, 32);
    case Kind::Id16: return read_hex(reader, place, 16);
    case Kind::Address: {
      Address address{};
      if (auto done = read_address(reader, address); !done) return done;
      detail::store(place, address);
      return {};
    }
    case Kind::HashPair:
      return read_fixed(reader, 2, "an array of length 2",
                        [&](std::size_t k) { return read_hex(reader, place + 32 * k, 32); });
    case Kind::Fixed16:
      return read_fixed(reader, 16, "an array of length 16", [&](std::size_t k) -> Result {
        auto value = reader.read_unsigned(UINT8_MAX, "u8");
        if (!value) return std::unexpected(value.error());
        place[k] = static_cast<unsigned char>(*value);
        return {};
      });
    case Kind::Enum: {
      std::int32_t value = 0;
      if (auto done = read_enum(*field.enumeration, reader, value); !done) return done;
      detail::store(place, value);
      return {};
    }
    case Kind::Nested: return read_json(field.record(), reader, place);
    case Kind::BytesView: return std::unexpected(reader.error(std::string(detail::kBorrowedView)));
    case Kind::BytesMut: return {};
    case Kind::Metadata: return detail::json_read_metadata(reader, place);
    case Kind::Binary: {
      std::string scratch;
      auto text = reader.read_text(scratch);
      if (!text) return std::unexpected(text.error());
      auto bytes = base64_decode(*text);
      if (!bytes) return std::unexpected(reader.error(bytes.error()));
      const auto array = detail::make_array(bytes->data(), bytes->size(), 1);
      detail::store(place, MurvBinary{static_cast<std::uint8_t*>(array.ptr), array.len});
      return {};
    }
  }
  return {};
}

int field_index(const RecordDesc& desc, std::string_view key) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (!detail::in_forms(field)) continue;
    if (field.key == key || (!field.second_key.empty() && field.second_key == key)) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace

namespace detail {

std::expected<void, json::ReadError> json_read_field(const FieldDesc& field, json::Reader& reader, unsigned char* place) {
  return read_field(field, reader, place);
}

// Shared with the buffered reader: the first required field not seen.
const FieldDesc* first_missing(const RecordDesc& desc, const std::vector<bool>& seen) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    if (!seen[k] && detail::in_forms(desc.fields[k]) && !(desc.fields[k].flags & kDefaulted)) return &desc.fields[k];
  }
  return nullptr;
}

int find_field(const RecordDesc& desc, std::string_view key) { return field_index(desc, key); }

std::string missing_text(const FieldDesc& field) {
  if (field.kind == Kind::BytesView) return std::string(kBorrowedView);
  return fmt::format("missing field `{}`", field.key);
}

}  // namespace detail

namespace {

Result read_object(const RecordDesc& desc, json::Reader& reader, void* out) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  std::vector<bool> seen(desc.count, false);
  std::string scratch;
  bool first = true;
  while (true) {
    std::string_view key;
    auto more = reader.next_key(first, key, scratch);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const int index = field_index(desc, key);
    if (index < 0) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    const FieldDesc& field = desc.fields[index];
    if (seen[index]) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", field.key)));
    seen[index] = true;
    if (auto done = read_field(field, reader, detail::at(out, field)); !done) return done;
  }
  if (const FieldDesc* missing = detail::first_missing(desc, seen)) {
    return std::unexpected(reader.error(detail::missing_text(*missing)));
  }
  return {};
}

Result read_array(const RecordDesc& desc, json::Reader& reader, void* out) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  bool first = true;
  std::uint32_t position = 0;
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    if (!detail::in_forms(desc.fields[k])) continue;
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      // The array ended: the rest must all be defaulted.
      for (std::uint32_t rest = k; rest < desc.count; ++rest) {
        if (detail::in_forms(desc.fields[rest]) && !(desc.fields[rest].flags & kDefaulted)) {
          return std::unexpected(
              reader.error(fmt::format("invalid length {}, expected {}", position, detail::length_text(desc))));
        }
      }
      return {};
    }
    ++position;
    const FieldDesc& field = desc.fields[k];
    if (auto done = read_field(field, reader, detail::at(out, field)); !done) return done;
  }
  return reader.end_fixed_array();
}

Result read_fields(const RecordDesc& desc, json::Reader& reader, void* out) {
  switch (reader.peek()) {
    case Next::Object: return read_object(desc, reader, out);
    case Next::Array: return read_array(desc, reader, out);
    default: return std::unexpected(reader.invalid_type(struct_text(desc)));
  }
}

}  // namespace

std::expected<void, json::ReadError> read_json(const RecordDesc& desc, json::Reader& reader, void* out) {
  auto done = read_fields(desc, reader, out);
  if (!done) release(desc, out);
  return done;
}

}  // namespace murv::revision::interface
