#pragma once

#include "murv-client/src/model/builder.hpp"

namespace murv::client::grammar {

inline constexpr const char* any_paths_help = "Any number of paths or files";
inline constexpr const char* targets_file_help = "Path to a targets file containing all the paths to all files";
inline constexpr const char* short_targets_help = "Path to a targets file";

// The positional paths and the `--targets` file; `exactly_one` makes the group demand one of the two.
inline void add_paths_targets(Cmd& cmd, std::string group_id, std::string paths_help, std::string targets_help,
                              bool exactly_one) {
  cmd.group_of(std::move(group_id), {"paths", "targets"}, exactly_one, !exactly_one);
  cmd.arg(positional_list("paths", "paths", std::move(paths_help)));
  cmd.arg(option("targets", "targets", "file", std::move(targets_help)));
}

}  // namespace murv::client::grammar
