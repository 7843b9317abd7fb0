#pragma once

// Streaming JSON writer: compact output (no blanks), keys in the order written.
// Strings are checked as UTF-8; a bad one fails with the decoder's text and
// leaves what was written before it in the output.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace murv::revision::json {

struct WriteError {
  std::string message;
};

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Writes the key (which the caller guarantees to be plain UTF-8) and ":".
  void key(std::string_view name);

  std::expected<void, WriteError> string(std::string_view text);
  void unsigned_number(std::uint64_t value);
  void signed_number(std::int64_t value);
  void boolean(bool value);
  void null();
  // Lower-case hexadecimal digits, two per byte, as a JSON string.
  void hex_string(const std::uint8_t* bytes, std::size_t count);
  // Pre-formed JSON value (a nested document written elsewhere).
  void raw(std::string_view json);

  std::string& output() { return out_; }

 private:
  void separate();

  std::string& out_;
  bool need_comma_ = false;
};

// Appends `text` as a JSON string body (no quotes) with the fixed escapes.
void append_escaped(std::string& out, std::string_view text);

}  // namespace murv::revision::json
