#pragma once

// MurvMetadataValue: a kind number and a payload the kind selects. JSON and
// the compact form name kinds by their tagged position (address, boolean,
// binary, context, hash, numeric, string), not by their number.

#include <cstdint>
#include <expected>
#include <string>

#include "murv-revision/src/interface/json/read_error.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/c_types.hpp"
#include "murv-revision/src/interface/record/descriptor.hpp"

namespace murv::revision::json {
class Reader;
struct Value;
}  // namespace murv::revision::json
namespace murv::revision::binary {
class Encoder;
class Decoder;
struct DecodeError;
}  // namespace murv::revision::binary

namespace murv::revision::interface {

struct MurvBinary {
  std::uint8_t* payload;
  std::uint64_t length;
};

struct MurvMetadataValue {
  std::uint32_t kind;  // 1 address, 2 boolean, 3 context, 4 hash, 5 numeric, 6 string, 255 binary
  union {
    Address address;
    std::uint8_t boolean;
    std::uint8_t context[16];
    std::uint8_t hash[32];
    std::uint64_t numeric;
    MurvCString string;
    MurvBinary binary;
  };
};

namespace detail {

// The payload of a kind number as a field at offset 8 (any number other than
// 1-6 is binary).
const FieldDesc& metadata_payload(std::uint32_t kind);

std::expected<void, json::ReadError> json_read_metadata(json::Reader& reader, unsigned char* place);
std::expected<void, json::ReadError> buffered_read_metadata(const json::Value& value, const json::Reader& position,
                                                            unsigned char* place);
std::expected<void, json::WriteError> json_write_metadata(const unsigned char* place, json::Writer& writer);
std::expected<void, json::WriteError> encode_metadata(const unsigned char* place, binary::Encoder& encoder);
std::expected<void, binary::DecodeError> decode_metadata(binary::Decoder& decoder, unsigned char* place);
void append_metadata_debug(std::string& out, const unsigned char* place);

}  // namespace detail
}  // namespace murv::revision::interface
