#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace murv::error_set {

// Writes the diagnostic ("debug") form of error values into a string, in the
// one-line layout or the pretty layout where every nested level is indented by
// four spaces. All output goes through write(), which inserts the indentation
// at the start of each line, so nested values never have to know their depth.
class DebugWriter {
 public:
  DebugWriter(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  bool pretty() const noexcept { return pretty_; }

  void write(std::string_view text);
  void write(char c);
  // A text in double quotes with escapes (backslash, quote, \t \r \n \0, and
  // \u{..} for characters that are not printable or extend a grapheme).
  void write_quoted(std::string_view text);
  void write_uint(std::uint64_t value);
  void write_bool(bool value) { write(value ? "true" : "false"); }

  class Struct {
   public:
    template <class F>
    Struct& field(std::string_view name, F&& value) {
      begin_field(name);
      value();
      end_field();
      return *this;
    }
    void finish();

   private:
    friend class DebugWriter;
    explicit Struct(DebugWriter& w) : w_(w) {}
    void begin_field(std::string_view name);
    void end_field();
    DebugWriter& w_;
    bool has_fields_ = false;
  };

  // name { a: .., b: .. }; a struct without fields prints its bare name.
  Struct debug_struct(std::string_view name);

  // name(value)
  template <class F>
  void debug_tuple(std::string_view name, F&& value) {
    begin_tuple(name);
    value();
    end_tuple();
  }

  // [a, b]; item(i) writes entry i.
  template <class F>
  void debug_list(std::size_t count, F&& item) {
    if (count == 0) {
      write("[]");
      return;
    }
    write(pretty_ ? "[\n" : "[");
    ++indent_;
    for (std::size_t i = 0; i < count; ++i) {
      if (!pretty_ && i > 0) write(", ");
      item(i);
      if (pretty_) write(",\n");
    }
    --indent_;
    write("]");
  }

  // None, or Some(value).
  template <class F>
  void debug_optional(bool present, F&& value) {
    if (!present) {
      write("None");
      return;
    }
    debug_tuple("Some", value);
  }

 private:
  void begin_tuple(std::string_view name);
  void end_tuple();

  std::string& out_;
  bool pretty_;
  bool at_line_start_ = false;
  int indent_ = 0;
};

// The quoted, escaped form of a text, as written by DebugWriter::write_quoted.
std::string quoted_text(std::string_view text);

}  // namespace murv::error_set
