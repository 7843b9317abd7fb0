#include "murv-client/src/model/value.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace murv::client {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

namespace {

// Decimal digits with an optional leading "+"; none on empty text, another character or overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::expected<Value, std::string> parse_u32(std::string_view word) {
  // Read as a signed 64-bit number first so that "-1" is refused for its range, not its form.
  std::string_view digits = word;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || digits.front() == '-' ||
      digits.front() == '+') {
    return std::unexpected(std::string("invalid digit found in string"));
  }
  if (negative) value = -value;
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(fmt::format("{} is not in 0..=4294967295", value));
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<Value, std::string> parse_hex_id(std::string_view word) {
  if (word.size() != 32) return std::unexpected(std::string("Invalid string length"));
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::unexpected(fmt::format("Invalid character '{}' at position {}", c, i));
  }
  return std::string(word);
}

}  // namespace

std::expected<Value, std::string> parse_value(const ArgSpec& arg, std::string_view word) {
  if (!is_valid_utf8(word)) return std::unexpected(std::string("invalid UTF-8 was detected in one or more arguments"));
  switch (arg.type) {
    case ValueType::text:
      return std::string(word);
    case ValueType::boolean:
      if (word == "true") return true;
      if (word == "false") return false;
      return std::unexpected(std::string("[possible values: true, false]"));
    case ValueType::u32:
      return parse_u32(word);
    case ValueType::u64:
    case ValueType::usize:
      if (auto v = parse_unsigned(word)) return *v;
      return std::unexpected(word.empty() ? std::string("cannot parse integer from empty string")
                                          : std::string("invalid digit found in string or number too large"));
    case ValueType::choice: {
      for (const auto& pv : arg.possible_values) {
        if (pv.name == word) return std::string(word);
      }
      std::string names;
      for (const auto& pv : arg.possible_values) names += (names.empty() ? "" : ", ") + pv.name;
      return std::unexpected(fmt::format("[possible values: {}]", names));
    }
    case ValueType::hex_id:
      return parse_hex_id(word);
    case ValueType::context_lines: {
      auto v = parse_unsigned(word);
      if (!v || *v > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(fmt::format("expected a non-negative integer; got '{}'", word));
      }
      return static_cast<std::uint32_t>(*v);
    }
  }
  return std::unexpected(std::string("unknown value type"));
}

}  // namespace murv::client
