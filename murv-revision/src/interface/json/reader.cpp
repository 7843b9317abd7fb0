#include "murv-revision/src/interface/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/interface/json/value.hpp"

namespace murv::revision::json {

// Our own texts for faults the call interface leaves open.
namespace text {
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedObjectSeparator = "expected `,` or `}`";
constexpr std::string_view kExpectedListSeparator = "expected `,` or `]`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidLiteral = "invalid literal";
constexpr std::string_view kInvalidEscape = "invalid escape in string";
constexpr std::string_view kLoneSurrogate = "lone surrogate in string";
constexpr std::string_view kControlCharacter = "control character in string";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in string";
}  // namespace text

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

Reader::Reader(std::string_view input) : input_(input) {}

ReadError Reader::error(std::string message) const { return error_at(pos_, std::move(message)); }

ReadError Reader::error_at(std::size_t offset, std::string message) const {
  ReadError result{std::move(message), 1, 0};
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset && k < input_.size(); ++k) {
    if (input_[k] == '\n') {
      ++result.line;
      line_start = k + 1;
    }
  }
  result.column = offset - line_start;
  return result;
}

void Reader::skip_space() {
  while (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

Next Reader::peek() {
  skip_space();
  if (pos_ >= input_.size()) return Next::End;
  switch (input_[pos_]) {
    case 'n': return Next::Null;
    case 't': return Next::True;
    case 'f': return Next::False;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    case '-':
    case '0' ... '9': return Next::Number;
    default: return Next::Other;
  }
}

std::expected<void, ReadError> Reader::take_level() {
  if (depth_ + 1 >= kNestingBudget) return std::unexpected(error(std::string(text::kRecursionLimit)));
  ++depth_;
  return {};
}

std::expected<void, ReadError> Reader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofValue)));
    if (input_[pos_] != c) {
      ++pos_;
      return std::unexpected(error(std::string(text::kInvalidLiteral)));
    }
    ++pos_;
  }
  return {};
}

std::expected<bool, ReadError> Reader::read_bool() {
  switch (peek()) {
    case Next::True:
      if (auto done = expect_literal("true"); !done) return std::unexpected(done.error());
      return true;
    case Next::False:
      if (auto done = expect_literal("false"); !done) return std::unexpected(done.error());
      return false;
    default: return std::unexpected(expected_value());
  }
}

std::expected<void, ReadError> Reader::read_null() {
  if (peek() == Next::Null) return expect_literal("null");
  return std::unexpected(expected_value());
}

// ---- strings ---------------------------------------------------------------

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// pos_ stands just after a backslash.
std::expected<void, ReadError> Reader::read_escape(std::string* scratch) {
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofString)));
  const char c = input_[pos_++];
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return std::unexpected(error(std::string(text::kInvalidEscape)));
  }
  if (plain != 0) {
    if (scratch) scratch->push_back(plain);
    return {};
  }
  auto four_hex = [&]() -> std::expected<char32_t, ReadError> {
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofString)));
      const int digit = hex_digit(input_[pos_++]);
      if (digit < 0) return std::unexpected(error(std::string(text::kInvalidEscape)));
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
  };
  auto unit = four_hex();
  if (!unit) return std::unexpected(unit.error());
  char32_t cp = *unit;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error(std::string(text::kLoneSurrogate)));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofString)));
    if (input_[pos_] != '\\') return std::unexpected(error(std::string(text::kLoneSurrogate)));
    if (pos_ + 1 >= input_.size()) return std::unexpected(error(std::string(text::kEofString)));
    if (input_[pos_ + 1] != 'u') return std::unexpected(error(std::string(text::kLoneSurrogate)));
    pos_ += 2;
    auto low = four_hex();
    if (!low) return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error(std::string(text::kLoneSurrogate)));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  if (scratch) append_code_point(*scratch, cp);
  return {};
}

// pos_ stands on the opening quote. With `scratch` null the string is only
// checked; otherwise it is decoded into scratch when it holds an escape.
std::expected<std::string_view, ReadError> Reader::scan_string(std::string* scratch) {
  ++pos_;
  const std::size_t start = pos_;
  bool escaped = false;
  std::size_t run_start = start;  // first byte not yet copied into scratch
  while (true) {
    if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofString)));
    const unsigned char c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') {
      if (!escaped) {
        std::string_view result = input_.substr(start, pos_ - start);
        ++pos_;
        return result;
      }
      if (scratch) scratch->append(input_.substr(run_start, pos_ - run_start));
      ++pos_;
      return scratch ? std::string_view(*scratch) : std::string_view();
    }
    if (c == '\\') {
      if (!escaped && scratch) scratch->clear();
      if (scratch) scratch->append(input_.substr(run_start, pos_ - run_start));
      escaped = true;
      ++pos_;
      if (auto done = read_escape(scratch); !done) return std::unexpected(done.error());
      run_start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error(std::string(text::kControlCharacter)));
    }
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    char32_t cp;
    const std::size_t length = error_set::decode_utf8(input_, pos_, cp);
    if (length == 0) {
      ++pos_;
      return std::unexpected(error(std::string(text::kInvalidUtf8)));
    }
    pos_ += length;
  }
}

std::expected<std::string_view, ReadError> Reader::read_string(std::string& scratch) {
  const Next next = peek();
  if (next == Next::String) return scan_string(&scratch);
  return std::unexpected(expected_value());
}

std::expected<void, ReadError> Reader::skip_string() {
  auto done = scan_string(nullptr);
  if (!done) return std::unexpected(done.error());
  return {};
}

// ---- numbers ---------------------------------------------------------------

std::expected<Number, ReadError> Reader::read_number() {
  const Next next = peek();
  if (next != Next::Number) {
    return std::unexpected(expected_value());
  }
  const std::size_t start = pos_;
  const bool negative = input_[pos_] == '-';
  if (negative) ++pos_;
  auto digit_here = [&] { return pos_ < input_.size() && input_[pos_] >= '0' && input_[pos_] <= '9'; };
  if (!digit_here()) {
    if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofValue)));
    ++pos_;
    return std::unexpected(error(std::string(text::kInvalidNumber)));
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (input_[pos_] == '0') {
    ++pos_;
    if (digit_here()) {
      ++pos_;
      return std::unexpected(error(std::string(text::kInvalidNumber)));
    }
  } else {
    while (digit_here()) {
      const std::uint64_t digit = static_cast<std::uint64_t>(input_[pos_] - '0');
      if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
      if (!overflow) magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }
  bool fractional = false;
  if (pos_ < input_.size() && input_[pos_] == '.') {
    fractional = true;
    ++pos_;
    if (!digit_here()) {
      if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofValue)));
      ++pos_;
      return std::unexpected(error(std::string(text::kInvalidNumber)));
    }
    while (digit_here()) ++pos_;
  }
  if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
    fractional = true;
    ++pos_;
    if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
    if (!digit_here()) {
      if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofValue)));
      ++pos_;
      return std::unexpected(error(std::string(text::kInvalidNumber)));
    }
    while (digit_here()) ++pos_;
  }
  Number number;
  if (!fractional && !overflow) {
    if (!negative || magnitude == 0) {
      number.kind = Number::Kind::Unsigned;
      number.u = magnitude;
      return number;
    }
    if (magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
      number.kind = Number::Kind::Signed;
      number.i = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
      return number;
    }
  }
  number.kind = Number::Kind::Float;
  const char* first = input_.data() + start;
  const auto parsed = std::from_chars(first, input_.data() + pos_, number.f);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow has no finite value.
    bool huge = false;
    for (const char* p = first; p < parsed.ptr; ++p) {
      if (*p == 'e' || *p == 'E') {
        huge = p[1] != '-';
        break;
      }
    }
    if (huge) return std::unexpected(error(std::string(text::kNumberOutOfRange)));
    number.f = negative ? -0.0 : 0.0;
  } else if (parsed.ec != std::errc() || !std::isfinite(number.f)) {
    return std::unexpected(error(std::string(text::kNumberOutOfRange)));
  }
  return number;
}

std::expected<void, ReadError> Reader::skip_number() {
  auto done = read_number();
  if (!done) return std::unexpected(done.error());
  return {};
}

// ---- typed reads -----------------------------------------------------------

std::expected<std::string_view, ReadError> Reader::read_text(std::string& scratch, std::string_view expecting) {
  if (peek() != Next::String) return std::unexpected(invalid_type(expecting));
  return scan_string(&scratch);
}

std::expected<std::uint64_t, ReadError> Reader::read_unsigned(std::uint64_t max, std::string_view expecting) {
  if (peek() != Next::Number) return std::unexpected(invalid_type(expecting));
  auto number = read_number();
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    case Number::Kind::Unsigned:
      if (number->u <= max) return number->u;
      [[fallthrough]];
    case Number::Kind::Signed:
      return std::unexpected(
          error(fmt::format("invalid value: {}, expected {}", describe_number(*number), expecting)));
    case Number::Kind::Float: break;
  }
  return std::unexpected(error(fmt::format("invalid type: {}, expected {}", describe_number(*number), expecting)));
}

std::expected<std::int64_t, ReadError> Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expecting) {
  if (peek() != Next::Number) return std::unexpected(invalid_type(expecting));
  auto number = read_number();
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    case Number::Kind::Unsigned:
      if (number->u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(number->u);
      break;
    case Number::Kind::Signed:
      if (number->i >= min && number->i <= max) return number->i;
      break;
    case Number::Kind::Float:
      return std::unexpected(error(fmt::format("invalid type: {}, expected {}", describe_number(*number), expecting)));
  }
  return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe_number(*number), expecting)));
}

std::expected<bool, ReadError> Reader::read_boolean(std::string_view expecting) {
  const Next next = peek();
  if (next != Next::True && next != Next::False) return std::unexpected(invalid_type(expecting));
  return read_bool();
}

// ---- containers ------------------------------------------------------------

std::expected<void, ReadError> Reader::begin_object() {
  const Next next = peek();
  if (next != Next::Object) {
    return std::unexpected(expected_value());
  }
  if (auto taken = take_level(); !taken) return taken;
  ++pos_;
  return {};
}

std::expected<void, ReadError> Reader::begin_array() {
  const Next next = peek();
  if (next != Next::Array) {
    return std::unexpected(expected_value());
  }
  if (auto taken = take_level(); !taken) return taken;
  ++pos_;
  return {};
}

// True when a member follows (pos_ on its key), false when "}" was consumed.
std::expected<bool, ReadError> Reader::member_separator(bool& first) {
  skip_space();
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofObject)));
  char c = input_[pos_];
  if (c == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (c != ',') {
      ++pos_;
      return std::unexpected(error(std::string(text::kExpectedObjectSeparator)));
    }
    ++pos_;
    skip_space();
    if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofValue)));
    c = input_[pos_];
    if (c == '}') {
      ++pos_;
      return std::unexpected(error(std::string(text::kTrailingComma)));
    }
  }
  first = false;
  if (c != '"') {
    ++pos_;
    return std::unexpected(error(std::string(text::kKeyMustBeString)));
  }
  return true;
}

std::expected<void, ReadError> Reader::read_key_and_colon(std::string_view& key, std::string& scratch) {
  auto read = scan_string(&scratch);
  if (!read) return std::unexpected(read.error());
  key = *read;
  skip_space();
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofObject)));
  if (input_[pos_] != ':') {
    ++pos_;
    return std::unexpected(error(std::string(text::kExpectedColon)));
  }
  ++pos_;
  return {};
}

std::expected<bool, ReadError> Reader::next_key(bool& first, std::string_view& key, std::string& scratch) {
  auto more = member_separator(first);
  if (!more) return more;
  if (!*more) {
    give_level();
    return false;
  }
  if (auto done = read_key_and_colon(key, scratch); !done) return std::unexpected(done.error());
  return true;
}

std::expected<bool, ReadError> Reader::element_separator(bool& first) {
  skip_space();
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofList)));
  const char c = input_[pos_];
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (c != ',') {
      ++pos_;
      return std::unexpected(error(std::string(text::kExpectedListSeparator)));
    }
    ++pos_;
    skip_space();
    if (pos_ < input_.size() && input_[pos_] == ']') {
      ++pos_;
      return std::unexpected(error(std::string(text::kTrailingComma)));
    }
  }
  first = false;
  return true;
}

std::expected<bool, ReadError> Reader::next_element(bool& first) {
  auto more = element_separator(first);
  if (more && !*more) give_level();
  return more;
}

std::expected<void, ReadError> Reader::end_fixed_array() {
  skip_space();
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofList)));
  const char c = input_[pos_];
  ++pos_;
  if (c == ']') {
    give_level();
    return {};
  }
  if (c == ',') {
    skip_space();
    if (pos_ < input_.size() && input_[pos_] == ']') {
      ++pos_;
      return std::unexpected(error(std::string(text::kTrailingComma)));
    }
  }
  return std::unexpected(error(std::string(text::kTrailingCharacters)));
}

std::expected<void, ReadError> Reader::end_single_member_object() {
  skip_space();
  if (pos_ >= input_.size()) return std::unexpected(error(std::string(text::kEofObject)));
  const char c = input_[pos_++];
  if (c == '}') {
    give_level();
    return {};
  }
  return std::unexpected(error(std::string(text::kExpectedValue)));
}

std::expected<void, ReadError> Reader::finish() {
  skip_space();
  if (pos_ < input_.size()) {
    ++pos_;
    return std::unexpected(error(std::string(text::kTrailingCharacters)));
  }
  return {};
}

// ---- skipping --------------------------------------------------------------

std::expected<void, ReadError> Reader::skip_value() {
  // Open containers as a stack of kinds: true for objects. No recursion and no
  // nesting budget, so a deep unknown value costs memory only in this stack.
  std::vector<bool> open;
  std::string scratch;
  std::string_view key;
  while (true) {
    // One value.
    bool closed_at_once = false;
    switch (peek()) {
      case Next::End: return std::unexpected(error(std::string(text::kEofValue)));
      case Next::Null:
        if (auto done = expect_literal("null"); !done) return done;
        break;
      case Next::True:
        if (auto done = expect_literal("true"); !done) return done;
        break;
      case Next::False:
        if (auto done = expect_literal("false"); !done) return done;
        break;
      case Next::Number:
        if (auto done = skip_number(); !done) return done;
        break;
      case Next::String:
        if (auto done = skip_string(); !done) return done;
        break;
      case Next::Array: {
        ++pos_;
        bool first = true;
        auto more = element_separator(first);
        if (!more) return std::unexpected(more.error());
        if (*more) {
          open.push_back(false);
          continue;
        }
        closed_at_once = true;
        break;
      }
      case Next::Object: {
        ++pos_;
        bool first = true;
        auto more = member_separator(first);
        if (!more) return std::unexpected(more.error());
        if (*more) {
          if (auto done = read_key_and_colon(key, scratch); !done) return done;
          open.push_back(true);
          continue;
        }
        closed_at_once = true;
        break;
      }
      case Next::Other: ++pos_; return std::unexpected(error(std::string(text::kExpectedValue)));
    }
    (void)closed_at_once;
    // Close what ends here, until a container wants its next value.
    while (true) {
      if (open.empty()) return {};
      bool first = false;
      if (open.back()) {
        auto more = member_separator(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          open.pop_back();
          continue;
        }
        if (auto done = read_key_and_colon(key, scratch); !done) return done;
      } else {
        auto more = element_separator(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          open.pop_back();
          continue;
        }
      }
      break;
    }
  }
}

// ---- descriptions ----------------------------------------------------------

std::string float_text(double value) {
  std::string out = fmt::format("{}", value);
  bool digits_only = true;
  for (char c : out) {
    if ((c < '0' || c > '9') && c != '-') digits_only = false;
  }
  if (digits_only) out += ".0";
  return out;
}

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", number.u);
    case Number::Kind::Signed: return fmt::format("integer `{}`", number.i);
    case Number::Kind::Float: break;
  }
  return fmt::format("floating point `{}`", float_text(number.f));
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string variant_list(const std::vector<std::string_view>& names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += fmt::format("`{}`", names[k]);
  }
  return out;
}

std::expected<std::string, ReadError> Reader::describe_value() {
  switch (peek()) {
    case Next::End: return std::unexpected(error(std::string(text::kEofValue)));
    case Next::Null: {
      if (auto done = read_null(); !done) return std::unexpected(done.error());
      return std::string("null");
    }
    case Next::True:
    case Next::False: {
      auto value = read_bool();
      if (!value) return std::unexpected(value.error());
      return fmt::format("boolean `{}`", *value);
    }
    case Next::Number: {
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      return describe_number(*number);
    }
    case Next::String: {
      std::string scratch;
      auto value = scan_string(&scratch);
      if (!value) return std::unexpected(value.error());
      return describe_string(*value);
    }
    case Next::Array:
    case Next::Object: {
      // The container is read under the nesting budget before it is named, so
      // a too deep value fails on its depth whatever was expected.
      const bool array = peek() == Next::Array;
      if (auto tree = read_buffered(); !tree) return std::unexpected(tree.error());
      return std::string(array ? "sequence" : "map");
    }
    case Next::Other: break;
  }
  ++pos_;
  return std::unexpected(error(std::string(text::kExpectedValue)));
}

ReadError Reader::expected_value() {
  if (peek() == Next::End) return error(std::string(text::kEofValue));
  ++pos_;
  return error(std::string(text::kExpectedValue));
}

ReadError Reader::invalid_type(std::string_view expecting) {
  auto found = describe_value();
  if (!found) return found.error();
  return error(fmt::format("invalid type: {}, expected {}", *found, expecting));
}

// ---- buffered trees --------------------------------------------------------

std::expected<Value, ReadError> Reader::read_buffered() {
  Value value;
  switch (peek()) {
    case Next::End: return std::unexpected(error(std::string(text::kEofValue)));
    case Next::Other: ++pos_; return std::unexpected(error(std::string(text::kExpectedValue)));
    case Next::Null:
      if (auto done = read_null(); !done) return std::unexpected(done.error());
      value.kind = Value::Kind::Null;
      return value;
    case Next::True:
    case Next::False: {
      auto read = read_bool();
      if (!read) return std::unexpected(read.error());
      value.kind = Value::Kind::Bool;
      value.boolean = *read;
      return value;
    }
    case Next::Number: {
      auto number = read_number();
      if (!number) return std::unexpected(number.error());
      switch (number->kind) {
        case Number::Kind::Unsigned: value.kind = Value::Kind::U64; value.u = number->u; break;
        case Number::Kind::Signed: value.kind = Value::Kind::I64; value.i = number->i; break;
        case Number::Kind::Float: value.kind = Value::Kind::F64; value.f = number->f; break;
      }
      return value;
    }
    case Next::String: {
      std::string scratch;
      auto read = scan_string(&scratch);
      if (!read) return std::unexpected(read.error());
      value.kind = Value::Kind::Text;
      value.text.assign(*read);
      return value;
    }
    case Next::Array: {
      if (auto done = begin_array(); !done) return std::unexpected(done.error());
      value.kind = Value::Kind::Array;
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return value;
        auto item = read_buffered();
        if (!item) return std::unexpected(item.error());
        value.items.push_back(std::move(*item));
      }
    }
    case Next::Object: {
      if (auto done = begin_object(); !done) return std::unexpected(done.error());
      value.kind = Value::Kind::Object;
      bool first = true;
      std::string scratch;
      while (true) {
        std::string_view key;
        auto more = next_key(first, key, scratch);
        if (!more) return std::unexpected(more.error());
        if (!*more) return value;
        Value key_value;
        key_value.kind = Value::Kind::Text;
        key_value.text.assign(key);
        auto item = read_buffered();
        if (!item) return std::unexpected(item.error());
        value.members.emplace_back(std::move(key_value), std::move(*item));
      }
    }
  }
  return std::unexpected(error(std::string(text::kExpectedValue)));
}

}  // namespace murv::revision::json
