#pragma once

// The size of the file I/O driver's blocking pool, as far as the thread budget needs it. The
// driver creates the pool; the budget decides its size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "murv-base/src/runtime/env.hpp"
#include "murv-base/src/runtime/once_cell.hpp"

namespace murv::base {

// MURV_IO_POOL_THREADS when it is a number from 1 to 128, else twice the processor count, at
// most 16. A bad value is reported on the error output and the default applies.
std::uint64_t io_pool_size();

struct IoPoolSize {
  std::uint64_t threads = 0;
  std::string complaint;  // the error-output line for a bad setting, or empty
};
IoPoolSize io_pool_size(const EnvLookup& env, std::uint64_t processors);

// Set once, by build_runtime, to the budgeted pool size; the driver uses it when set and
// io_pool_size() otherwise.
OnceCell<std::uint64_t>& io_pool_size_cell();

// The driver's count settings: Unicode white space trimmed from both ends, one optional
// leading "+", decimal digits within 64 bits. On failure `error` holds the parse text
// ("cannot parse integer from empty string", "invalid digit found in string", "number too
// large to fit in target type").
std::optional<std::uint64_t> parse_count_setting(std::string_view text, std::string& error);

// The value of a setting, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> text_setting(const EnvLookup& env, std::string_view name);

}  // namespace murv::base
