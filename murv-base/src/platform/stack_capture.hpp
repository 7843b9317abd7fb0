#pragma once

#include <cstddef>
#include <cstdint>

// Return addresses of the calling thread's stack, standing in for the Windows
// unwinder used by allocation tracking.
namespace murv::base::platform {

// Stores up to `max` return addresses, innermost first, after skipping `skip`
// frames of which the first is capture_return_addresses itself. Stops early at
// a zero address or a repeated one. Returns the count stored; later slots are
// left untouched.
std::size_t capture_return_addresses(std::uint64_t* out, std::size_t max, std::size_t skip) noexcept;

}  // namespace murv::base::platform
