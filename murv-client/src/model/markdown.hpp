#pragma once

#include <string>

#include "murv-client/src/model/command.hpp"

namespace murv::client {

// The Markdown help of the whole tree: fixed header lines, a table of contents and one section per
// visible command.
std::string render_markdown_help(const CommandSpec& root);

}  // namespace murv::client
