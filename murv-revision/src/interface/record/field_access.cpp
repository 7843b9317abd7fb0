#include "murv-revision/src/interface/record/field_access.hpp"

#include <new>
#include <vector>

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/interface/json/reader.hpp"

namespace murv::revision::interface::detail {

std::size_t element_size(const FieldDesc& field) {
  switch (field.kind) {
    case Kind::Texts: return sizeof(MurvCString);
    case Kind::Bytes: return 1;
    case Kind::U32s:
    case Kind::Enums: return 4;
    case Kind::List: return field.record().size;
    default: return 0;
  }
}

MurvCString make_text(std::string_view bytes) {
  if (bytes.empty()) return {nullptr, 0};
  char* block = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = '\0';
  return {block, bytes.size()};
}

void free_text(MurvCString& text) {
  if (text.ptr != nullptr) std::free(const_cast<char*>(text.ptr));
  text = {nullptr, 0};
}

RawArray make_array(const void* bytes, std::size_t count, std::size_t size) {
  if (count == 0) return {nullptr, 0};
  void* block = std::malloc(count * size);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, bytes, count * size);
  return {block, count};
}

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character starting at `at`, decoded when it is UTF-8, for error texts.
std::string character_at(std::string_view text, std::size_t at) {
  char32_t cp;
  const std::size_t length = error_set::decode_utf8(text, at, cp);
  if (length == 0) return std::string(1, text[at]);
  return std::string(text.substr(at, length));
}

}  // namespace

bool decode_hex(std::string_view text, unsigned char* out, std::size_t bytes, std::string& error) {
  if (text.size() % 2 != 0) {
    error = "Odd number of digits";
    return false;
  }
  if (text.size() != bytes * 2) {
    error = "Invalid string length";
    return false;
  }
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (hex_value(static_cast<unsigned char>(text[k])) < 0) {
      error = fmt::format("Invalid character '{}' at position {}", character_at(text, k), k);
      return false;
    }
  }
  for (std::size_t k = 0; k < bytes; ++k) {
    out[k] = static_cast<unsigned char>(hex_value(static_cast<unsigned char>(text[2 * k])) * 16 +
                                        hex_value(static_cast<unsigned char>(text[2 * k + 1])));
  }
  return true;
}

bool decode_address(std::string_view text, Address& out, std::string& error) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() > 2 || parts[0].size() != 64 || (parts.size() == 2 && parts[1].size() != 32)) {
    error = "Invalid string length";
    return false;
  }
  Address address{};
  if (!decode_hex(parts[0], address.hash, 32, error)) return false;
  if (parts.size() == 2 && !decode_hex(parts[1], address.context, 16, error)) return false;
  out = address;
  return true;
}

void append_hex(std::string& out, const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t k = 0; k < count; ++k) {
    out.push_back(kHex[bytes[k] >> 4]);
    out.push_back(kHex[bytes[k] & 0xF]);
  }
}

std::uint32_t form_count(const RecordDesc& desc) {
  std::uint32_t count = 0;
  for (std::uint32_t k = 0; k < desc.count; ++k) count += in_forms(desc.fields[k]) ? 1 : 0;
  return count;
}

std::string length_text(const RecordDesc& desc) {
  const std::uint32_t count = form_count(desc);
  return fmt::format("struct {} with {} element{}", desc.name, count, count == 1 ? "" : "s");
}

UnsignedKind unsigned_kind(Kind kind) {
  switch (kind) {
    case Kind::U8: return {UINT8_MAX, "u8"};
    case Kind::U16: return {UINT16_MAX, "u16"};
    case Kind::U32: return {UINT32_MAX, "u32"};
    case Kind::Usize: return {UINT64_MAX, "usize"};
    default: return {UINT64_MAX, "u64"};
  }
}

void store_unsigned(Kind kind, unsigned char* place, std::uint64_t value) {
  switch (kind) {
    case Kind::U8: *place = static_cast<std::uint8_t>(value); break;
    case Kind::U16: store(place, static_cast<std::uint16_t>(value)); break;
    case Kind::U32: store(place, static_cast<std::uint32_t>(value)); break;
    default: store(place, value); break;
  }
}

const EnumVariant* variant_by_name(const EnumDesc& desc, std::string_view name) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    if (desc.variants[k].json == name) return &desc.variants[k];
  }
  return nullptr;
}

int variant_position(const EnumDesc& desc, std::int32_t value) {
  for (std::uint32_t k = 0; k < desc.count; ++k) {
    if (desc.variants[k].value == value) return static_cast<int>(k);
  }
  return -1;
}

std::string unknown_variant_text(const EnumDesc& desc, std::string_view name) {
  std::vector<std::string_view> names;
  for (std::uint32_t k = 0; k < desc.count; ++k) names.push_back(desc.variants[k].json);
  return fmt::format("unknown variant `{}`, expected {}", name, json::variant_list(names));
}

}  // namespace murv::revision::interface::detail
