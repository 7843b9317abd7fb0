#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murv::error_set {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Decodes the sequence at text[at] into `code_point` and returns its length,
// or 0 when the bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point);

bool is_valid_utf8(std::string_view text);

// The text with each invalid byte replaced by U+FFFD.
std::string to_valid_utf8_lossy(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without white space (White_Space) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace murv::error_set
