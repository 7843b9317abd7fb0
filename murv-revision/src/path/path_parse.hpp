#pragma once
// Paths from outside: repository paths written by users, API callers and records
// become RepoPaths; native path arguments are cleaned lexically, made absolute for
// the running call and turned into repository paths below a working copy's root.
// On this platform a native path is absolute when it starts with "/".

#include <optional>
#include <string>
#include <string_view>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/path/repo_path.hpp"

namespace murv::revision {

using PathError = error_set::PathError;
template <typename T>
using PathResult = error_set::Result<T, PathError>;

// Accepts "\" as a separator, leading "./", surrounding and doubled "/". Refuses a
// drive path, a ".." component, a "." component after the start and a NUL byte:
// each would name a file other than the one the text seems to name.
PathResult<RepoPath> parse_repo_path(std::string_view text);

bool has_parent_component(std::string_view text);
void collapse_slashes(std::string& text);
void trim_leading_in_place(std::string& text, std::string_view pattern);
// Lexical clean-up of a native path; cannot fail.
void normalize_native_path(std::string& text);

bool is_absolute_native_path(std::string_view text);
PathResult<std::string> current_dir_or_error();
// Relative texts are taken against `working_directory` (the call's) when given and
// not empty, else against the process's current directory.
PathResult<std::string> resolve_against_working_directory(std::string_view text,
                                                          std::optional<std::string_view> working_directory);
PathResult<std::string> absolute_call_path(std::string_view argument,
                                           std::optional<std::string_view> working_directory = std::nullopt);
// The argument as a path below `base`. The base is matched exactly: on a file system
// that tells letter cases apart, another spelling of the base is another folder.
PathResult<OwnedRepoPath> relative_repo_path(std::string_view base, std::string_view path,
                                             std::optional<std::string_view> working_directory = std::nullopt);

}  // namespace murv::revision
