#pragma once

// Completion scripts for five shells, each one walk over the same command tree.

#include <optional>
#include <string>
#include <string_view>

#include "murv-client/src/model/command.hpp"

namespace murv::client {

enum class Shell { bash, elvish, fish, powershell, zsh };

std::optional<Shell> shell_from_name(std::string_view name);

// The file a script is written to inside a chosen folder; one name per shell so that scripts of
// different shells never overwrite each other.
std::string_view completion_file_name(Shell shell);

std::string generate_completions(Shell shell, const CommandSpec& root);

}  // namespace murv::client
