#pragma once

// Typed values of matched arguments and the value parsers that produce them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "murv-client/src/model/command.hpp"

namespace murv::client {

using Value = std::variant<bool, std::string, std::uint32_t, std::uint64_t>;

// Converts one word for an argument; the error is the reason shown after the value and option.
std::expected<Value, std::string> parse_value(const ArgSpec& arg, std::string_view word);

bool is_valid_utf8(std::string_view text);

}  // namespace murv::client
