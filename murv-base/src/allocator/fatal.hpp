#pragma once

#include <cstddef>
#include <string_view>

namespace murv::base {

// Ends the process after writing `message` and a line feed to standard error.
// For broken invariants and refused memory only: these are never error values.
// Writes straight to the descriptor and allocates nothing, so it is safe inside
// the allocator.
[[noreturn]] void fatal(std::string_view message);

// "memory allocation of {} bytes failed"
[[noreturn]] void fatal_allocation_failure(std::size_t size);

// "index out of bounds: the len is {} but the index is {}"
[[noreturn]] void fatal_out_of_bounds(std::size_t index, std::size_t len);

}  // namespace murv::base
