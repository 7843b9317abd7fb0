#include "murv-error-set/src/text/debug_writer.hpp"

#include <fmt/format.h>

#include "murv-error-set/src/text/unicode_class.hpp"

namespace murv::error_set {

void DebugWriter::write(char c) {
  if (pretty_ && at_line_start_ && c != '\n') {
    out_.append(static_cast<std::size_t>(indent_) * 4, ' ');
    at_line_start_ = false;
  }
  out_.push_back(c);
  if (c == '\n') at_line_start_ = true;
}

void DebugWriter::write(std::string_view text) {
  if (!pretty_) {
    out_.append(text);
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    if (at_line_start_ && nl != start) {
      out_.append(static_cast<std::size_t>(indent_) * 4, ' ');
    }
    out_.append(text.substr(start, end - start));
    at_line_start_ = nl != std::string_view::npos;
    start = end;
  }
}

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      // Not UTF-8: keep the byte visible rather than guessing a character.
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (!is_printable(cp) || is_grapheme_extend(cp)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

void DebugWriter::write_quoted(std::string_view text) {
  std::string quoted;
  append_quoted(quoted, text);
  write(std::string_view(quoted));
}

void DebugWriter::write_uint(std::uint64_t value) {
  char buf[24];
  auto end = fmt::format_to(buf, "{}", value);
  write(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

DebugWriter::Struct DebugWriter::debug_struct(std::string_view name) {
  write(name);
  return Struct(*this);
}

void DebugWriter::Struct::begin_field(std::string_view name) {
  if (!has_fields_) {
    w_.write(w_.pretty_ ? " {\n" : " { ");
    ++w_.indent_;
    has_fields_ = true;
  } else if (!w_.pretty_) {
    w_.write(", ");
  }
  w_.write(name);
  w_.write(": ");
}

void DebugWriter::Struct::end_field() {
  if (w_.pretty_) w_.write(",\n");
}

void DebugWriter::Struct::finish() {
  if (!has_fields_) return;
  --w_.indent_;
  w_.write(w_.pretty_ ? "}" : " }");
}

void DebugWriter::begin_tuple(std::string_view name) {
  write(name);
  write(pretty_ ? "(\n" : "(");
  ++indent_;
}

void DebugWriter::end_tuple() {
  if (pretty_) write(",\n");
  --indent_;
  write(")");
}

}  // namespace murv::error_set
