#pragma once

// A JSON string literal for the few fixed lines the command line writes itself; event lines go
// through the shared JSON writer.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace murv::client {

inline std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: out += fmt::format("\\u{:04x}", byte);
      }
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace murv::client
