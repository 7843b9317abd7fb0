#pragma once

// The paths a command acts on: the positional paths, then the lines of the targets file.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace murv::client {

// Line ends may be LF or CRLF; empty lines are skipped, every other line is a path byte for byte.
// A targets file that cannot be read, or a line that is not UTF-8 (a path that cannot travel in
// a call), fails the whole list rather than silently acting on fewer files.
std::expected<std::vector<std::string>, std::string> collect_paths_and_targets(
    const std::optional<std::vector<std::string>>& paths, const std::optional<std::string>& targets);

}  // namespace murv::client
