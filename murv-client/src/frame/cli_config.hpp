#pragma once

// The command line's process-wide settings, set once at start-up and read by handlers and printers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murv::client {

struct CliConfig {
  std::string pager = "more.com";  // empty: no pager
  std::uint32_t log_level = 0;     // 1 trace, 2 debug, 3 info, 4 warn, 5 error
  bool json = false;
  bool debug = false;
  bool non_interactive = false;
};

// False when the settings were already set; the first ones stay.
bool set_cli_config(CliConfig config);
const CliConfig& cli_config();

// The pager named by "pager" in cli.toml below the per-user configuration folder, "more.com"
// when the file is missing or cannot be used in any way.
std::string read_pager_setting();

// The log level named by --log-level (any case), none when the text names no level.
std::optional<std::uint32_t> parse_log_level(std::string_view text);

}  // namespace murv::client
