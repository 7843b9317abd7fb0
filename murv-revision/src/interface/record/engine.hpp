#pragma once

// The record engine: every operation on a call record, driven by its
// description. Records are zero-initialised before reading and published only
// on success; a failed read releases everything it built.

#include <expected>
#include <random>
#include <string>
#include <utility>

#include "murv-revision/src/interface/binary/codec.hpp"
#include "murv-revision/src/interface/json/read_error.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/descriptor.hpp"

namespace murv::revision::json {
class Reader;
struct Value;
}  // namespace murv::revision::json

namespace murv::revision::interface {

// JSON text, object or array form. `out` must be zeroed storage of desc.size.
std::expected<void, json::ReadError> read_json(const RecordDesc& desc, json::Reader& reader, void* out);
// A buffered tree; errors take the reader's position.
std::expected<void, json::ReadError> read_buffered(const RecordDesc& desc, const json::Value& value,
                                                   const json::Reader& position, void* out);
std::expected<void, json::WriteError> write_json(const RecordDesc& desc, const void* record, json::Writer& writer);

std::expected<void, binary::DecodeError> decode_binary(const RecordDesc& desc, binary::Decoder& decoder, void* out);
// Fails on text that is not UTF-8 or too long for its prefix.
std::expected<void, json::WriteError> encode_binary(const RecordDesc& desc, const void* record, binary::Encoder& encoder);

// "Name { field: value, ... }", or the name alone for a record without fields.
void write_debug_text(const RecordDesc& desc, const void* record, std::string& out);

// Frees every text and list; leaves them absent so a second release is harmless.
void release(const RecordDesc& desc, void* record);
// Deep copy into zeroed storage.
void copy(const RecordDesc& desc, const void* from, void* to);
bool equal(const RecordDesc& desc, const void* a, const void* b);
// Sets every field to a generated value (texts and lists never empty).
void fill_sample(const RecordDesc& desc, void* record, std::mt19937_64& random);

// A record that releases what it owns.
template <class T>
class Owned {
 public:
  Owned() : value_{} {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(other.value_) { other.value_ = T{}; }
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      release(describe<T>(), &value_);
      value_ = other.value_;
      other.value_ = T{};
    }
    return *this;
  }
  ~Owned() { release(describe<T>(), &value_); }
  T& get() { return value_; }
  const T& get() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

template <class T>
std::expected<Owned<T>, json::ReadError> read_json(json::Reader& reader) {
  Owned<T> record;
  if (auto done = read_json(describe<T>(), reader, &record.get()); !done) return std::unexpected(done.error());
  return record;
}

template <class T>
std::expected<void, json::WriteError> write_json(const T& record, json::Writer& writer) {
  return write_json(describe<T>(), &record, writer);
}

}  // namespace murv::revision::interface
