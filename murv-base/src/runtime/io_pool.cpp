#include "murv-base/src/runtime/io_pool.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "murv-base/src/platform/processor_count.hpp"
#include "murv-error-set/src/text/utf8.hpp"

namespace murv::base {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims Unicode white space from both ends; invalid UTF-8 is left as it is.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    char32_t c;
    const std::size_t length = error_set::decode_utf8(text, pos, c);
    if (length == 0) return text;
    pos += length;
    if (!is_white_space(c)) {
      if (!seen) begin = start;
      seen = true;
      end = pos;
    }
  }
  return seen ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace

std::optional<std::uint64_t> parse_count_setting(std::string_view text, std::string& error) {
  text = trim(text);
  if (text.empty()) {
    error = "cannot parse integer from empty string";
    return std::nullopt;
  }
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) {
    error = "invalid digit found in string";
    return std::nullopt;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') {
      error = "invalid digit found in string";
      return std::nullopt;
    }
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow) {
    error = "number too large to fit in target type";
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> text_setting(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (!value || !error_set::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

IoPoolSize io_pool_size(const EnvLookup& env, std::uint64_t processors) {
  constexpr std::string_view kName = "MURV_IO_POOL_THREADS";
  IoPoolSize out;
  out.threads = std::min<std::uint64_t>(2 * (processors == 0 ? 2 : processors), 16);
  std::optional<std::string> text = text_setting(env, kName);
  if (!text) return out;
  std::string parse_error;
  std::optional<std::uint64_t> value = parse_count_setting(*text, parse_error);
  std::string problem;
  if (!value) {
    problem = fmt::format("unsupported {} \"{}\": {} (expected a whole number of threads)", kName, *text,
                          parse_error);
  } else if (*value == 0) {
    problem = fmt::format("{} must be at least 1; a pool of 0 threads runs nothing", kName);
  } else if (*value > 128) {
    problem = fmt::format("{} of {} exceeds the {}-thread ceiling", kName, *value, 128);
  } else {
    out.threads = *value;
    return out;
  }
  out.complaint = fmt::format("murv-io: {}; using the default pool size instead", problem);
  return out;
}

std::uint64_t io_pool_size() {
  IoPoolSize size = io_pool_size(process_env, platform::processor_count());
  if (!size.complaint.empty()) std::fprintf(stderr, "%s\n", size.complaint.c_str());
  return size.threads;
}

OnceCell<std::uint64_t>& io_pool_size_cell() {
  static auto* cell = new OnceCell<std::uint64_t>();
  return *cell;
}

}  // namespace murv::base
