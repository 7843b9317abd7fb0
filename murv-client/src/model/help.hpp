#pragma once

// Help, usage and error reports of the command model, styled with SGR sequences that the console
// writers strip when colour is off.

#include <string>
#include <vector>

#include "murv-client/src/model/command.hpp"

namespace murv::client {

using CommandPath = std::vector<const CommandSpec*>;  // root first

std::string usage_line(const CommandPath& path);  // "murv branch merge [OPTIONS] <SOURCE>", unstyled
std::string render_help(const CommandPath& path, bool long_form);
std::string render_usage_error(const CommandPath& path, const std::string& message);
std::string render_version(const CommandSpec& root);

// "--name <VALUE>" or "<VALUE>" as shown in usage and error reports.
std::string arg_display(const ArgSpec& arg);

}  // namespace murv::client
