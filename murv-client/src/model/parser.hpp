#pragma once

// Matches a command line against a completed command tree.

#include <memory>
#include <span>
#include <string>

#include "murv-client/src/model/matches.hpp"

namespace murv::client {

struct ParseOutcome {
  enum class Kind { matched, help, version, usage_error } kind = Kind::matched;
  std::unique_ptr<Matches> matches;  // for matched
  std::string text;                  // help, version or error report; may hold SGR styles
  bool to_stderr = false;
  int exit_code = 0;
};

// `words` are the arguments after the program name.
ParseOutcome match_command_line(const CommandSpec& root, std::span<const std::string> words);

}  // namespace murv::client
