#pragma once

// Description of a call record for the one table-driven engine that reads,
// writes, prints, copies and releases every record. Each record is described
// once, as a field list (see schema_macros.hpp); the struct and its table come
// from that list.

#include <cstdint>
#include <string_view>

namespace murv::revision::interface {

enum class Kind : std::uint8_t {
  U8, U16, U32, U64, Usize, I32, I64, Bool,
  Text, Texts, Bytes, U32s,
  Hash, Id16, Address, HashPair, Fixed16,
  Enum, Enums, Nested, List,
  // Borrowed views of the caller's bytes: BytesView is written but never
  // read; BytesMut has no JSON or compact form at all.
  BytesView, BytesMut,
  // A tagged metadata value, and the Base64 byte string of its binary kind.
  Metadata, Binary,
};

struct EnumVariant {
  std::string_view json;   // name in JSON
  std::string_view debug;  // name in debug text
  std::int32_t value;      // value stored in the record
};

struct EnumDesc {
  std::string_view name;
  const EnumVariant* variants;
  std::uint32_t count;
};

struct RecordDesc;
using DescribeFn = const RecordDesc& (*)();

enum FieldFlags : std::uint8_t {
  kRequired = 0,
  kDefaulted = 1,   // absent key gives zero / absent text / empty list
  kDebugQuoted = 2, // debug text shows the text quoted and escaped
  kSecret = 4,      // debug text never shows the value
  kDebugHidden = 8, // debug text leaves the field out
};

struct FieldDesc {
  std::string_view key;
  std::string_view second_key;  // empty when the field has one key
  Kind kind;
  const EnumDesc* enumeration;
  DescribeFn record;
  std::uint32_t offset;
  std::uint8_t flags;
};

struct RecordDesc {
  std::string_view name;
  const FieldDesc* fields;
  std::uint32_t count;
  std::uint32_t size;
  std::uint32_t align;
};

// The description of record type T; specialised for each record.
template <class T>
const RecordDesc& describe();

}  // namespace murv::revision::interface
