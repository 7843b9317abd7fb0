#include "murv-revision/src/interface/json/writer.hpp"

#include <fmt/format.h>

#include "murv-revision/src/interface/json/utf8_fault.hpp"

namespace murv::revision::json {

void Writer::separate() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view name) {
  separate();
  out_.push_back('"');
  append_escaped(out_, name);
  out_ += "\":";
  need_comma_ = false;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, k - run));
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
}

std::expected<void, WriteError> Writer::string(std::string_view text) {
  if (auto fault = find_utf8_fault(text)) return std::unexpected(WriteError{utf8_fault_text(*fault)});
  separate();
  out_.push_back('"');
  append_escaped(out_, text);
  out_.push_back('"');
  return {};
}

void Writer::unsigned_number(std::uint64_t value) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::signed_number(std::int64_t value) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  separate();
  out_ += "null";
}

void Writer::hex_string(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  separate();
  out_.push_back('"');
  for (std::size_t k = 0; k < count; ++k) {
    out_.push_back(kHex[bytes[k] >> 4]);
    out_.push_back(kHex[bytes[k] & 0xF]);
  }
  out_.push_back('"');
}

void Writer::raw(std::string_view json) {
  separate();
  out_.append(json);
}

}  // namespace murv::revision::json
