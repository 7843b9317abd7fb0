#include "murv-error-set/src/text/debug_writer.hpp"

#include <fmt/format.h>

#include "murv-error-set/src/text/unicode_class.hpp"
#include "murv-error-set/src/text/utf8.hpp"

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
