#pragma once

#include <cstddef>
#include <string_view>

namespace murv::error_set {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Decodes the sequence at text[at] into `code_point` and returns its length,
// or 0 when the bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point);

bool is_valid_utf8(std::string_view text);

}  // namespace murv::error_set
