// The compact binary form of records: fields in declaration order, no names.
// Decoding checks every length and count against the bytes left before it
// allocates, and releases what it built when it fails.

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/interface/json/utf8_fault.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/record/field_readers.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

namespace murv::revision::interface {
namespace {

using binary::DecodeError;
using EncodeResult = std::expected<void, json::WriteError>;
using DecodeResult = std::expected<void, DecodeError>;

// The fewest bytes one value of a field can take, for count checks.
std::size_t min_bytes(const FieldDesc& field);

std::size_t min_record_bytes(const RecordDesc& desc) {
  std::size_t total = 0;
  for (std::uint32_t k = 0; k < desc.count; ++k) total += min_bytes(desc.fields[k]);
  return total;
}

std::size_t min_bytes(const FieldDesc& field) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::Bool:
    case Kind::Enum: return 1;
    case Kind::U16: return 2;
    case Kind::U32: return 4;
    case Kind::I32: return 4;
    case Kind::U64:
    case Kind::Usize:
    case Kind::I64: return 8;
    case Kind::Text:
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: return 4;
    case Kind::Hash: return 4 + 32;
    case Kind::Id16: return 4 + 16;
    case Kind::Address: return 48;
    case Kind::HashPair: return 2 * (4 + 32);
    case Kind::Fixed16: return 16;
    case Kind::Nested: return min_record_bytes(field.record());
    case Kind::BytesView: return 4;
    case Kind::BytesMut: return 0;
    case Kind::Metadata: return 2;
    case Kind::Binary: return 4;
  }
  return 1;
}

std::size_t min_element_bytes(const FieldDesc& field) {
  switch (field.kind) {
    case Kind::Texts: return 4;
    case Kind::Bytes: return 1;
    case Kind::U32s: return 4;
    case Kind::Enums: return 1;
    case Kind::List: return min_record_bytes(field.record());
    default: return 1;
  }
}

EncodeResult encode_text(std::string_view text, binary::Encoder& encoder) {
  if (auto fault = json::find_utf8_fault(text)) return std::unexpected(json::WriteError{json::utf8_fault_text(*fault)});
  if (!encoder.length(text.size())) return std::unexpected(json::WriteError{"text too long for the compact form"});
  encoder.raw(text.data(), text.size());
  return {};
}

EncodeResult encode_enum(const EnumDesc& desc, std::int32_t value, binary::Encoder& encoder) {
  const int position = detail::variant_position(desc, value);
  if (position < 0) return std::unexpected(json::WriteError{fmt::format("invalid {} value {}", desc.name, value)});
  encoder.u8(static_cast<std::uint8_t>(position));
  return {};
}

EncodeResult encode_element(const FieldDesc& field, const unsigned char* place, binary::Encoder& encoder) {
  switch (field.kind) {
    case Kind::Texts: return encode_text(detail::text_view(detail::load<MurvCString>(place)), encoder);
    case Kind::Bytes: encoder.u8(*place); return {};
    case Kind::U32s: encoder.u32(detail::load<std::uint32_t>(place)); return {};
    case Kind::Enums: return encode_enum(*field.enumeration, detail::load<std::int32_t>(place), encoder);
    case Kind::List: return encode_binary(field.record(), place, encoder);
    default: return {};
  }
}

EncodeResult encode_field(const FieldDesc& field, const unsigned char* place, binary::Encoder& encoder) {
  switch (field.kind) {
    case Kind::U8:
    case Kind::Bool: encoder.u8(*place); return {};
    case Kind::U16: encoder.u16(detail::load<std::uint16_t>(place)); return {};
    case Kind::U32:
    case Kind::I32: encoder.u32(detail::load<std::uint32_t>(place)); return {};
    case Kind::U64:
    case Kind::Usize:
    case Kind::I64: encoder.u64(detail::load<std::uint64_t>(place)); return {};
    case Kind::Text: return encode_text(detail::text_view(detail::load<MurvCString>(place)), encoder);
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: {
      const auto array = detail::load<detail::RawArray>(place);
      if (!encoder.length(array.len)) return std::unexpected(json::WriteError{"list too long for the compact form"});
      const std::size_t size = detail::element_size(field);
      for (std::uint64_t k = 0; k < array.len; ++k) {
        if (auto done = encode_element(field, static_cast<const unsigned char*>(array.ptr) + k * size, encoder); !done) {
          return done;
        }
      }
      return {};
    }
    case Kind::Hash: encoder.u32(32); encoder.raw(place, 32); return {};
    case Kind::Id16: encoder.u32(16); encoder.raw(place, 16); return {};
    case Kind::Address: encoder.raw(place, 48); return {};
    case Kind::HashPair:
      encoder.u32(32);
      encoder.raw(place, 32);
      encoder.u32(32);
      encoder.raw(place + 32, 32);
      return {};
    case Kind::Fixed16: encoder.raw(place, 16); return {};
    case Kind::Enum: return encode_enum(*field.enumeration, detail::load<std::int32_t>(place), encoder);
    case Kind::Nested: return encode_binary(field.record(), place, encoder);
    case Kind::BytesView: {
      const auto view = detail::load<MurvBytes>(place);
      if (!encoder.length(view.len)) return std::unexpected(json::WriteError{"bytes too long for the compact form"});
      if (view.len != 0) encoder.raw(view.ptr, view.len);
      return {};
    }
    case Kind::BytesMut: return {};
    case Kind::Metadata: return detail::encode_metadata(place, encoder);
    case Kind::Binary: {
      const auto binary = detail::load<MurvBinary>(place);
      if (!encoder.length(binary.length)) return std::unexpected(json::WriteError{"bytes too long for the compact form"});
      if (binary.length != 0) encoder.raw(binary.payload, binary.length);
      return {};
    }
  }
  return {};
}

DecodeResult decode_text(binary::Decoder& decoder, MurvCString& out) {
  auto length = decoder.count(1);
  if (!length) return std::unexpected(length.error());
  const std::size_t at = decoder.offset();
  auto bytes = decoder.raw(*length);
  if (!bytes) return std::unexpected(bytes.error());
  if (!error_set::is_valid_utf8(*bytes)) return std::unexpected(DecodeError{fmt::format("text at byte {} is not UTF-8", at)});
  out = detail::make_text(*bytes);
  return {};
}

DecodeResult decode_hex_bytes(binary::Decoder& decoder, unsigned char* out, std::size_t bytes) {
  auto length = decoder.count(1);
  if (!length) return std::unexpected(length.error());
  auto read = decoder.raw(*length);
  if (!read) return std::unexpected(read.error());
  if (read->size() != bytes) {
    return std::unexpected(DecodeError{fmt::format(
        "expecting buffer of length {}, got {}, err: could not convert slice to array", bytes, read->size())});
  }
  std::memcpy(out, read->data(), bytes);
  return {};
}

DecodeResult decode_enum(const EnumDesc& desc, binary::Decoder& decoder, std::int32_t& out) {
  auto index = decoder.u8();
  if (!index) return std::unexpected(index.error());
  if (*index >= desc.count) {
    return std::unexpected(DecodeError{fmt::format("variant index {} of {} is out of range", *index, desc.name)});
  }
  out = desc.variants[*index].value;
  return {};
}

DecodeResult decode_element(const FieldDesc& field, binary::Decoder& decoder, unsigned char* place) {
  switch (field.kind) {
    case Kind::Texts: {
      MurvCString text{};
      if (auto done = decode_text(decoder, text); !done) return done;
      detail::store(place, text);
      return {};
    }
    case Kind::Bytes: {
      auto value = decoder.u8();
      if (!value) return std::unexpected(value.error());
      *place = *value;
      return {};
    }
    case Kind::U32s: {
      auto value = decoder.u32();
      if (!value) return std::unexpected(value.error());
      detail::store(place, *value);
      return {};
    }
    case Kind::Enums: {
      std::int32_t value = 0;
      if (auto done = decode_enum(*field.enumeration, decoder, value); !done) return done;
      detail::store(place, static_cast<std::uint32_t>(value));
      return {};
    }
    case Kind::List: return decode_binary(field.record(), decoder, place);
    default: return {};
  }
}

DecodeResult decode_field(const FieldDesc& field, binary::Decoder& decoder, unsigned char* place) {
  switch (field.kind) {
    case Kind::U8: {
      auto value = decoder.u8();
      if (!value) return std::unexpected(value.error());
      *place = *value;
      return {};
    }
    case Kind::Bool: {
      const std::size_t at = decoder.offset();
      auto value = decoder.u8();
      if (!value) return std::unexpected(value.error());
      if (*value > 1) return std::unexpected(DecodeError{fmt::format("boolean at byte {} is {}", at, *value)});
      *place = *value;
      return {};
    }
    case Kind::U16: {
      auto value = decoder.u16();
      if (!value) return std::unexpected(value.error());
      detail::store(place, *value);
      return {};
    }
    case Kind::U32:
    case Kind::I32: {
      auto value = decoder.u32();
      if (!value) return std::unexpected(value.error());
      detail::store(place, *value);
      return {};
    }
    case Kind::U64:
    case Kind::Usize:
    case Kind::I64: {
      auto value = decoder.u64();
      if (!value) return std::unexpected(value.error());
      detail::store(place, *value);
      return {};
    }
    case Kind::Text: {
      MurvCString text{};
      if (auto done = decode_text(decoder, text); !done) return done;
      detail::store(place, text);
      return {};
    }
    case Kind::Texts:
    case Kind::Bytes:
    case Kind::U32s:
    case Kind::Enums:
    case Kind::List: {
      auto count = decoder.count(min_element_bytes(field));
      if (!count) return std::unexpected(count.error());
      const std::size_t size = detail::element_size(field);
      if (*count == 0) return {};
      // The count was checked against the bytes left, so the block is bounded by the input.
      auto* block = static_cast<unsigned char*>(std::calloc(*count, size));
      if (block == nullptr) throw std::bad_alloc();
      for (std::uint32_t k = 0; k < *count; ++k) {
        if (auto done = decode_element(field, decoder, block + k * size); !done) {
          // Publish what was built so the record's release frees it.
          detail::store(place, detail::RawArray{block, k});
          return done;
        }
      }
      detail::store(place, detail::RawArray{block, *count});
      return {};
    }
    case Kind::Hash: return decode_hex_bytes(decoder, place, 32);
    case Kind::Id16: return decode_hex_bytes(decoder, place, 16);
    case Kind::Address:
    case Kind::Fixed16: {
      const std::size_t length = field.kind == Kind::Address ? 48 : 16;
      auto bytes = decoder.raw(length);
      if (!bytes) return std::unexpected(bytes.error());
      std::memcpy(place, bytes->data(), length);
      return {};
    }
    case Kind::HashPair:
      if (auto done = decode_hex_bytes(decoder, place, 32); !done) return done;
      return decode_hex_bytes(decoder, place + 32, 32);
    case Kind::Enum: {
      std::int32_t value = 0;
      if (auto done = decode_enum(*field.enumeration, decoder, value); !done) return done;
      detail::store(place, value);
      return {};
    }
    case Kind::Nested: return decode_binary(field.record(), decoder, place);
    case Kind::BytesView: return std::unexpected(DecodeError{std::string(detail::kBorrowedView)});
    case Kind::BytesMut: return {};
    case Kind::Metadata: return detail::decode_metadata(decoder, place);
    case Kind::Binary: {
      auto length = decoder.count(1);
      if (!length) return std::unexpected(length.error());
      auto bytes = decoder.raw(*length);
      if (!bytes) return std::unexpected(bytes.error());
      const auto array = detail::make_array(bytes->data(), bytes->size(), 1);
      detail::store(place, MurvBinary{static_cast<std::uint8_t*>(array.ptr), array.len});
      return {};
    }
  }
  return {};
}

}  // namespace

namespace detail {
std::expected<void, json::WriteError> encode_field(const FieldDesc& field, const unsigned char* place,
                                                   binary::Encoder& encoder) {
  return interface::encode_field(field, place, encoder);
}
std::expected<void, binary::DecodeError> decode_field(const FieldDesc& field, binary::Decoder& decoder,
                                                      unsigned char* place) {
  return interface::decode_field(field, decoder, place);
}
}  // namespace detail

std::expected<void, json::WriteError> encode_binary(const RecordDesc& desc, const void* record,
                                                    binary::Encoder& encoder) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (auto done = encode_field(field, detail::at(record, field), encoder); !done) return done;
  }
  return {};
}

std::expected<void, binary::DecodeError> decode_binary(const RecordDesc& desc, binary::Decoder& decoder, void* out) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    const FieldDesc& field = desc.fields[k];
    if (auto done = decode_field(field, decoder, detail::at(out, field)); !done) {
      release(desc, out);
      return done;
    }
  }
  return {};
}

}  // namespace murv::revision::interface
