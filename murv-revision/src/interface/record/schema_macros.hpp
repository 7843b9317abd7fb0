#pragma once

// Field-list macros. A record is written once as
//
//   #define MURV_FIELDS_MurvBranchInfoArgs(F, O) F(branch, TEXT) F(link, TEXT)
//
// F marks a required field, O a defaulted one (absent key: zero value). A
// kind is one token (TEXT, U32, ...) or a call (ENUM(E), NESTED(R), LIST(R),
// ENUMS(E), ALT(KIND, "second key"), QUOTED(TEXT), SECRET(KIND), HIDDEN(KIND)).
// Families list their records as
// MURV_RECORDS_<family>(X) X(Name) ...; the header expands MURV_DECLARE_RECORD
// and one source file expands MURV_DEFINE_RECORD over the same list.

#include <cstddef>
#include <cstdint>

#include "murv-revision/src/interface/record/c_types.hpp"
#include "murv-revision/src/interface/record/descriptor.hpp"
#include "murv-revision/src/interface/record/metadata_value.hpp"

// Member types.
#define MURV_CTYPE_U8 std::uint8_t
#define MURV_CTYPE_U16 std::uint16_t
#define MURV_CTYPE_U32 std::uint32_t
#define MURV_CTYPE_U64 std::uint64_t
#define MURV_CTYPE_USIZE std::uint64_t
#define MURV_CTYPE_I32 std::int32_t
#define MURV_CTYPE_I64 std::int64_t
#define MURV_CTYPE_BOOL std::uint8_t
#define MURV_CTYPE_TEXT ::murv::revision::interface::MurvCString
#define MURV_CTYPE_TEXTS ::murv::revision::interface::MurvArray<::murv::revision::interface::MurvCString>
#define MURV_CTYPE_BYTES ::murv::revision::interface::MurvArray<std::uint8_t>
#define MURV_CTYPE_U32S ::murv::revision::interface::MurvArray<std::uint32_t>
#define MURV_CTYPE_HASH std::uint8_t
#define MURV_CTYPE_ID16 std::uint8_t
#define MURV_CTYPE_ADDRESS ::murv::revision::interface::Address
#define MURV_CTYPE_HASH_PAIR ::murv::revision::interface::HashPair
#define MURV_CTYPE_FIXED16 std::uint8_t
#define MURV_CTYPE_BYTES_VIEW ::murv::revision::interface::MurvBytes
#define MURV_CTYPE_BYTES_MUT ::murv::revision::interface::MurvBytesMut
#define MURV_CTYPE_METADATA ::murv::revision::interface::MurvMetadataValue
#define MURV_CTYPE_ENUM(E) std::int32_t
#define MURV_CTYPE_ENUMS(E) ::murv::revision::interface::MurvArray<std::uint32_t>
#define MURV_CTYPE_NESTED(R) R
#define MURV_CTYPE_LIST(R) ::murv::revision::interface::MurvArray<R>
#define MURV_CTYPE_ALT(K, second) MURV_CTYPE_##K
#define MURV_CTYPE_QUOTED(K) MURV_CTYPE_##K
#define MURV_CTYPE_SECRET(K) MURV_CTYPE_##K
#define MURV_CTYPE_HIDDEN(K) MURV_CTYPE_##K

// Array extents of the fixed byte kinds.
#define MURV_EXTENT_U8
#define MURV_EXTENT_U16
#define MURV_EXTENT_U32
#define MURV_EXTENT_U64
#define MURV_EXTENT_USIZE
#define MURV_EXTENT_I32
#define MURV_EXTENT_I64
#define MURV_EXTENT_BOOL
#define MURV_EXTENT_TEXT
#define MURV_EXTENT_TEXTS
#define MURV_EXTENT_BYTES
#define MURV_EXTENT_U32S
#define MURV_EXTENT_HASH [32]
#define MURV_EXTENT_ID16 [16]
#define MURV_EXTENT_ADDRESS
#define MURV_EXTENT_HASH_PAIR
#define MURV_EXTENT_FIXED16 [16]
#define MURV_EXTENT_BYTES_VIEW
#define MURV_EXTENT_BYTES_MUT
#define MURV_EXTENT_METADATA
#define MURV_EXTENT_ENUM(E)
#define MURV_EXTENT_ENUMS(E)
#define MURV_EXTENT_NESTED(R)
#define MURV_EXTENT_LIST(R)
#define MURV_EXTENT_ALT(K, second) MURV_EXTENT_##K
#define MURV_EXTENT_QUOTED(K) MURV_EXTENT_##K
#define MURV_EXTENT_SECRET(K) MURV_EXTENT_##K
#define MURV_EXTENT_HIDDEN(K) MURV_EXTENT_##K

// Descriptor parts: kind, enumeration, nested record, second key, extra flags.
#define MURV_KIND_U8 ::murv::revision::interface::Kind::U8, nullptr, nullptr, {}, 0
#define MURV_KIND_U16 ::murv::revision::interface::Kind::U16, nullptr, nullptr, {}, 0
#define MURV_KIND_U32 ::murv::revision::interface::Kind::U32, nullptr, nullptr, {}, 0
#define MURV_KIND_U64 ::murv::revision::interface::Kind::U64, nullptr, nullptr, {}, 0
#define MURV_KIND_USIZE ::murv::revision::interface::Kind::Usize, nullptr, nullptr, {}, 0
#define MURV_KIND_I32 ::murv::revision::interface::Kind::I32, nullptr, nullptr, {}, 0
#define MURV_KIND_I64 ::murv::revision::interface::Kind::I64, nullptr, nullptr, {}, 0
#define MURV_KIND_BOOL ::murv::revision::interface::Kind::Bool, nullptr, nullptr, {}, 0
#define MURV_KIND_TEXT ::murv::revision::interface::Kind::Text, nullptr, nullptr, {}, 0
#define MURV_KIND_TEXTS ::murv::revision::interface::Kind::Texts, nullptr, nullptr, {}, 0
#define MURV_KIND_BYTES ::murv::revision::interface::Kind::Bytes, nullptr, nullptr, {}, 0
#define MURV_KIND_U32S ::murv::revision::interface::Kind::U32s, nullptr, nullptr, {}, 0
#define MURV_KIND_HASH ::murv::revision::interface::Kind::Hash, nullptr, nullptr, {}, 0
#define MURV_KIND_ID16 ::murv::revision::interface::Kind::Id16, nullptr, nullptr, {}, 0
#define MURV_KIND_ADDRESS ::murv::revision::interface::Kind::Address, nullptr, nullptr, {}, 0
#define MURV_KIND_HASH_PAIR ::murv::revision::interface::Kind::HashPair, nullptr, nullptr, {}, 0
#define MURV_KIND_FIXED16 ::murv::revision::interface::Kind::Fixed16, nullptr, nullptr, {}, 0
#define MURV_KIND_BYTES_VIEW ::murv::revision::interface::Kind::BytesView, nullptr, nullptr, {}, 0
#define MURV_KIND_BYTES_MUT ::murv::revision::interface::Kind::BytesMut, nullptr, nullptr, {}, 0
#define MURV_KIND_METADATA ::murv::revision::interface::Kind::Metadata, nullptr, nullptr, {}, 0
#define MURV_KIND_ENUM(E) ::murv::revision::interface::Kind::Enum, &::murv::revision::interface::enum_##E, nullptr, {}, 0
#define MURV_KIND_ENUMS(E) ::murv::revision::interface::Kind::Enums, &::murv::revision::interface::enum_##E, nullptr, {}, 0
#define MURV_KIND_NESTED(R) ::murv::revision::interface::Kind::Nested, nullptr, &::murv::revision::interface::describe<R>, {}, 0
#define MURV_KIND_LIST(R) ::murv::revision::interface::Kind::List, nullptr, &::murv::revision::interface::describe<R>, {}, 0

// Wrapped kinds replace the last two parts; MURV_SPLIT_ drops them from the
// inner kind by re-expanding with MURV_HEAD3_.
#define MURV_HEAD3_(a, b, c, d, e) a, b, c
#define MURV_HEAD3(...) MURV_HEAD3_(__VA_ARGS__)
#define MURV_KIND_ALT(K, second) MURV_HEAD3(MURV_KIND_##K), second, 0
#define MURV_KIND_QUOTED(K) MURV_HEAD3(MURV_KIND_##K), {}, ::murv::revision::interface::kDebugQuoted
#define MURV_KIND_SECRET(K) MURV_HEAD3(MURV_KIND_##K), {}, ::murv::revision::interface::kSecret
#define MURV_KIND_HIDDEN(K) MURV_HEAD3(MURV_KIND_##K), {}, ::murv::revision::interface::kDebugHidden

#define MURV_MEMBER(name, kind) MURV_CTYPE_##kind name MURV_EXTENT_##kind;

#define MURV_DECLARE_RECORD(Name)                                  \
  struct Name {                                                    \
    MURV_FIELDS_##Name(MURV_MEMBER, MURV_MEMBER)                   \
  };                                                               \
  template <>                                                      \
  const ::murv::revision::interface::RecordDesc& describe<Name>();

// FieldDesc{key, second key, kind, enumeration, record, offset, flags}.
#define MURV_FIELD_DESC_(name, flags, kind_, enumeration_, record_, second_, extra_) \
  ::murv::revision::interface::FieldDesc{#name, second_, kind_, enumeration_, record_,  \
                                         static_cast<std::uint32_t>(offsetof(Record, name)), \
                                         static_cast<std::uint8_t>((flags) | (extra_))},
#define MURV_FIELD_DESC(...) MURV_FIELD_DESC_(__VA_ARGS__)
#define MURV_REQUIRED_DESC(name, kind) MURV_FIELD_DESC(name, ::murv::revision::interface::kRequired, MURV_KIND_##kind)
#define MURV_DEFAULTED_DESC(name, kind) MURV_FIELD_DESC(name, ::murv::revision::interface::kDefaulted, MURV_KIND_##kind)

#define MURV_DEFINE_RECORD(Name)                                                                       \
  static_assert(std::is_standard_layout_v<Name> && std::is_trivially_copyable_v<Name>);              \
  template <>                                                                                          \
  const ::murv::revision::interface::RecordDesc& describe<Name>() {                                    \
    using Record [[maybe_unused]] = Name;                                                              \
    static constexpr ::murv::revision::interface::FieldDesc fields[] = {                               \
        MURV_FIELDS_##Name(MURV_REQUIRED_DESC, MURV_DEFAULTED_DESC)::murv::revision::interface::FieldDesc{}}; \
    static constexpr ::murv::revision::interface::RecordDesc desc{                                     \
        #Name, fields, static_cast<std::uint32_t>(std::size(fields) - 1),                              \
        static_cast<std::uint32_t>(sizeof(Name)), static_cast<std::uint32_t>(alignof(Name))};          \
    return desc;                                                                                       \
  }

// Enumerations: MURV_VARIANTS_<E>(V) V(json, Debug, value) ...
#define MURV_VARIANT_ENTRY(json, debug, value) ::murv::revision::interface::EnumVariant{json, #debug, value},
#define MURV_DEFINE_ENUM(E)                                                                \
  inline constexpr ::murv::revision::interface::EnumVariant variants_##E[] = {            \
      MURV_VARIANTS_##E(MURV_VARIANT_ENTRY)};                                             \
  inline constexpr ::murv::revision::interface::EnumDesc enum_##E{                         \
      #E, variants_##E, static_cast<std::uint32_t>(std::size(variants_##E))};
