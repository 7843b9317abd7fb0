#pragma once

// Pull reader over one complete JSON document. The reader never builds a tree
// unless asked (read_buffered); values of unknown keys are skipped without
// recursion and without taking from the nesting budget. Every error carries the
// position at which it was raised.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "murv-revision/src/interface/json/read_error.hpp"

namespace murv::revision::json {

struct Value;

// A JSON number as classified by the reader: an integer without fraction or
// exponent that fits u64 is unsigned, a negative one that fits i64 is signed
// ("-0" is the unsigned 0), everything else is floating.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

enum class Next : std::uint8_t { End, Null, True, False, Number, String, Array, Object, Other };

class Reader {
 public:
  // A document may nest at most this many arrays and objects minus one: taking
  // the 128th level fails.
  static constexpr std::uint32_t kNestingBudget = 128;

  explicit Reader(std::string_view input);

  // Skips white space and classifies the next value without consuming it.
  Next peek();
  std::size_t offset() const { return pos_; }
  std::string_view input() const { return input_; }

  // Scalars. Each expects the value to be of its kind (check with peek());
  // otherwise it fails with the syntax error of what is there.
  // read_string returns a view into the input when the string has no escapes,
  // else into `scratch`.
  std::expected<std::string_view, ReadError> read_string(std::string& scratch);
  std::expected<Number, ReadError> read_number();
  std::expected<bool, ReadError> read_bool();
  std::expected<void, ReadError> read_null();

  // Typed reads with the field texts: "invalid type: <found>, expected <what>"
  // for another kind, "invalid value: integer `n`, expected <what>" out of range.
  std::expected<std::string_view, ReadError> read_text(std::string& scratch, std::string_view expecting = "a string");
  std::expected<std::uint64_t, ReadError> read_unsigned(std::uint64_t max, std::string_view expecting);
  std::expected<std::int64_t, ReadError> read_signed(std::int64_t min, std::int64_t max, std::string_view expecting);
  std::expected<bool, ReadError> read_boolean(std::string_view expecting = "a boolean");

  // Containers. begin_* consume the opening bracket and take one nesting
  // level; the iteration calls give the level back when they reach the end.
  // `first` belongs to the caller and starts true.
  std::expected<void, ReadError> begin_object();
  // Reads "," (unless first), the key and ":"; false when "}" was consumed.
  std::expected<bool, ReadError> next_key(bool& first, std::string_view& key, std::string& scratch);
  std::expected<void, ReadError> begin_array();
  // Reads "," (unless first); true when an element follows, false when "]"
  // was consumed.
  std::expected<bool, ReadError> next_element(bool& first);
  // Ends an array whose elements are fixed in number: "]" must follow, else
  // "trailing comma" or "trailing characters".
  std::expected<void, ReadError> end_fixed_array();
  // Ends an object that must have no further member ("expected value" else).
  std::expected<void, ReadError> end_single_member_object();

  // Skips one value of any kind and depth.
  std::expected<void, ReadError> skip_value();
  // Reads one value into a tree, under the nesting budget.
  std::expected<Value, ReadError> read_buffered();
  // Only white space may follow the document.
  std::expected<void, ReadError> finish();

  // Errors at the current position.
  ReadError error(std::string message) const;
  ReadError error_at(std::size_t offset, std::string message) const;
  // Consumes the value at the current position to describe it, and returns
  // "invalid type: <found>, expected <expecting>" (or the syntax error met on
  // the way).
  ReadError invalid_type(std::string_view expecting);
  // "expected value" after the first byte of what is there ("EOF while
  // parsing a value" at the end).
  ReadError expected_value();
  // The same description alone ("null", "integer `5`", "map", ...), or the
  // syntax error of what is there.
  std::expected<std::string, ReadError> describe_value();

 private:
  std::expected<void, ReadError> take_level();
  void give_level() { --depth_; }
  void skip_space();
  std::expected<void, ReadError> expect_literal(std::string_view word);
  std::expected<void, ReadError> skip_string();
  std::expected<void, ReadError> skip_number();
  std::expected<bool, ReadError> member_separator(bool& first);
  std::expected<bool, ReadError> element_separator(bool& first);
  std::expected<void, ReadError> read_key_and_colon(std::string_view& key, std::string& scratch);
  std::expected<std::string_view, ReadError> scan_string(std::string* scratch);
  std::expected<void, ReadError> read_escape(std::string* scratch);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
};

// Texts of what a reader found, for "invalid type" and "invalid value" errors.
std::string describe_number(const Number& number);
std::string describe_string(std::string_view text);
// Shortest decimal form of a float, with ".0" added when it shows only digits.
std::string float_text(double value);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_list(const std::vector<std::string_view>& names);

}  // namespace murv::revision::json
