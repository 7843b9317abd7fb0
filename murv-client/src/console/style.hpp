#pragma once

// SGR styling of console text. Text is written with its sequences; a writer whose stream shows no
// colour removes every CSI sequence before writing.

#include <string>
#include <string_view>

namespace murv::client::style {

inline constexpr std::string_view reset = "\x1b[0m";
inline constexpr std::string_view bold_red = "\x1b[1;31m";
inline constexpr std::string_view cyan = "\x1b[36m";
inline constexpr std::string_view green = "\x1b[32m";
inline constexpr std::string_view bright_white = "\x1b[97m";
inline constexpr std::string_view white = "\x1b[37m";

// Removes every "ESC [ parameters final" sequence, not only colours: line erasing goes too.
std::string strip_csi(std::string_view text);

}  // namespace murv::client::style
