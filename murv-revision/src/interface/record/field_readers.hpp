#pragma once

// Field readers shared by the record paths and the tagged values
// (metadata values, events) whose payload is one field of a known kind.

#include <expected>

#include "murv-revision/src/interface/json/read_error.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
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

namespace murv::revision::interface::detail {

std::expected<void, json::ReadError> json_read_field(const FieldDesc& field, json::Reader& reader, unsigned char* place);
std::expected<void, json::ReadError> buffered_read_field(const FieldDesc& field, const json::Value& value,
                                                         const json::Reader& position, unsigned char* place);
std::expected<void, json::WriteError> json_write_field(const FieldDesc& field, const unsigned char* place,
                                                       json::Writer& writer);
std::expected<void, json::WriteError> encode_field(const FieldDesc& field, const unsigned char* place,
                                                   binary::Encoder& encoder);
std::expected<void, binary::DecodeError> decode_field(const FieldDesc& field, binary::Decoder& decoder,
                                                      unsigned char* place);
void release_field(const FieldDesc& field, unsigned char* place);
void append_field_debug(std::string& out, const FieldDesc& field, const unsigned char* place);
// Describes a buffered value for "invalid type" errors.
std::string describe_buffered(const json::Value& value);

}  // namespace murv::revision::interface::detail
