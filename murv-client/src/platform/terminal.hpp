#pragma once

// What the console is: a terminal or not, its width, and whether colour sequences are wanted.

#include <cstdint>

namespace murv::client::platform {

bool is_terminal(int fd);

// The width in columns of the terminal behind `fd`, 0 when it is none or cannot be read.
std::uint16_t terminal_width(int fd);

// Colour on a terminal unless NO_COLOR is set or TERM is "dumb"; CLICOLOR_FORCE=1 forces it anywhere.
bool colour_wanted(int fd);

}  // namespace murv::client::platform
