#pragma once

// Small helpers the engine's operations share: where a field lives, how big a
// list element is, and the owned blocks of texts and lists.

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "murv-revision/src/interface/record/c_types.hpp"
#include "murv-revision/src/interface/record/descriptor.hpp"

namespace murv::revision::interface::detail {

inline unsigned char* at(void* record, const FieldDesc& field) {
  return static_cast<unsigned char*>(record) + field.offset;
}
inline const unsigned char* at(const void* record, const FieldDesc& field) {
  return static_cast<const unsigned char*>(record) + field.offset;
}

template <class T>
T load(const unsigned char* place) {
  T value;
  std::memcpy(&value, place, sizeof(T));
  return value;
}
template <class T>
void store(unsigned char* place, T value) {
  std::memcpy(place, &value, sizeof(T));
}

// Generic view of any MurvArray.
struct RawArray {
  void* ptr;
  std::uint64_t len;
};

// Size of one element of a list field.
std::size_t element_size(const FieldDesc& field);

// The owned block of a text: len + 1 bytes ending in NUL; empty gives absent.
MurvCString make_text(std::string_view bytes);
void free_text(MurvCString& text);
inline std::string_view text_view(const MurvCString& text) {
  return text.ptr == nullptr ? std::string_view() : std::string_view(text.ptr, text.len);
}

// Moves `count` elements of `size` bytes from `bytes` into a block of exactly
// that many elements (null for none).
RawArray make_array(const void* bytes, std::size_t count, std::size_t size);

// Hexadecimal texts of hashes and identifiers: "Odd number of digits",
// "Invalid string length", "Invalid character 'c' at position i".
bool decode_hex(std::string_view text, unsigned char* out, std::size_t bytes, std::string& error);
// "<64 hex>" or "<64 hex>-<32 hex>"; `error` gets the part's reason.
bool decode_address(std::string_view text, Address& out, std::string& error);
void append_hex(std::string& out, const unsigned char* bytes, std::size_t count);

const EnumVariant* variant_by_name(const EnumDesc& desc, std::string_view name);
// Position of a stored value among the variants, or -1.
int variant_position(const EnumDesc& desc, std::int32_t value);
std::string unknown_variant_text(const EnumDesc& desc, std::string_view name);

}  // namespace murv::revision::interface::detail
