#pragma once

#include <string_view>

namespace murv::base {

// Writes the message to the error output and aborts. For broken invariants and resources the
// process cannot go on without (a runtime that cannot start), never for user input.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace murv::base
