#pragma once

// Small helpers the engine's operations share: where a field lives, how big a
// list element is, and the owned blocks of texts and lists.

#include <cstdlib>
#include <cstring>
#include <string>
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

inline constexpr std::string_view kBorrowedView = "MurvBytes cannot be deserialized \xe2\x80\x94 it is a borrowed view";

// Fields of the JSON and compact forms (every field but a BytesMut).
inline bool in_forms(const FieldDesc& field) { return field.kind != Kind::BytesMut; }
std::uint32_t form_count(const RecordDesc& desc);
// "struct Name with N elements" / "with 1 element".
std::string length_text(const RecordDesc& desc);

// Range and expecting word of the unsigned kinds (U8, U16, U32, U64, Usize).
struct UnsignedKind {
  std::uint64_t max;
  std::string_view word;
};
UnsignedKind unsigned_kind(Kind kind);
// Stores an in-range value at the width of its kind.
void store_unsigned(Kind kind, unsigned char* place, std::uint64_t value);

const EnumVariant* variant_by_name(const EnumDesc& desc, std::string_view name);
// Position of a stored value among the variants, or -1.
int variant_position(const EnumDesc& desc, std::int32_t value);
std::string unknown_variant_text(const EnumDesc& desc, std::string_view name);

}  // namespace murv::revision::interface::detail
