#include "murv-client/src/frame/cli_config.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include <toml++/toml.h>

#include "murv-base/src/dirs/user_dirs.hpp"
#include "murv-client/src/model/value.hpp"

namespace murv::client {

namespace {

std::once_flag config_once;
bool config_set = false;
CliConfig config_value;

}  // namespace

bool set_cli_config(CliConfig config) {
  bool stored = false;
  std::call_once(config_once, [&] {
    config_value = std::move(config);
    config_set = true;
    stored = true;
  });
  return stored;
}

const CliConfig& cli_config() {
  // A reader before start-up installs the defaults, and a later set then fails.
  std::call_once(config_once, [] { config_set = true; });
  return config_value;
}

std::string read_pager_setting() {
  const std::string fallback = "more.com";
  auto dirs = base::user_dirs();
  if (!dirs) return fallback;
  std::ifstream file(dirs->local_config / "config" / "cli.toml", std::ios::binary);
  if (!file) return fallback;
  std::stringstream text;
  text << file.rdbuf();
  std::string content = text.str();
  if (!is_valid_utf8(content)) return fallback;
  // The packaged parser reports syntax errors by exception; none leaves this function.
  try {
    toml::table table = toml::parse(content);
    const auto* pager = table["pager"].as_string();
    return pager ? pager->get() : fallback;
  } catch (const toml::parse_error&) {
    return fallback;
  }
}

std::optional<std::uint32_t> parse_log_level(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    if (lower == names[i]) return i + 1;
  }
  return std::nullopt;
}

}  // namespace murv::client
