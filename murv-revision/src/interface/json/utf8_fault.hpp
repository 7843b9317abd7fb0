#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murv::revision::json {

// Where a byte string stops being UTF-8. `length` is the size of the bad
// sequence (1-3 bytes), or empty when the text ends inside a sequence that
// could still have been completed.
struct Utf8Fault {
  std::size_t index = 0;
  std::optional<std::size_t> length;
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string utf8_fault_text(const Utf8Fault& fault);

}  // namespace murv::revision::json
