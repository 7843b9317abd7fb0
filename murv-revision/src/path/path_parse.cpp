#include "murv-revision/src/path/path_parse.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-io/src/error/io_error.hpp"

namespace murv::revision {

namespace es = murv::error_set;

namespace {

auto invalid_path(std::string_view text, std::source_location where = std::source_location::current()) {
  return std::unexpected(es::make_error<PathError>(es::InvalidPath{std::string(text)}, where));
}

bool second_byte_is_colon(std::string_view text) { return text.size() >= 2 && text[1] == ':'; }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool has_component(std::string_view text, std::string_view component) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (text.substr(start, end - start) == component) return true;
    start = end + 1;
  }
  return false;
}

RepoPath repo_path_from_clean_text(std::string_view rest) {
  if (rest.empty() || rest == ".") return RepoPath();
  OwnedRepoPath owned;
  owned.text.reserve(rest.size());
  owned.folded.reserve(rest.size());
  push_path_component(owned, rest);
  return into_shared_repo_path(std::move(owned));
}

std::string join_native(std::string_view base, std::string_view path) {
  std::string joined(base);
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined.append(path);
  return joined;
}

}  // namespace

bool has_parent_component(std::string_view text) {
  return text.find("..") != std::string_view::npos && has_component(text, "..");
}

void collapse_slashes(std::string& text) {
  if (text.find("//") == std::string::npos) return;
  auto end = std::unique(text.begin(), text.end(), [](char a, char b) { return a == '/' && b == '/'; });
  text.erase(end, text.end());
}

void trim_leading_in_place(std::string& text, std::string_view pattern) {
  if (pattern.empty()) return;
  std::size_t at = 0;
  while (std::string_view(text).substr(at).starts_with(pattern)) at += pattern.size();
  text.erase(0, at);
}

PathResult<RepoPath> parse_repo_path(std::string_view text) {
  if (second_byte_is_colon(text)) return invalid_path(text);
  std::string rewritten(text);
  std::replace(rewritten.begin(), rewritten.end(), '\\', '/');
  std::string rest(trim_slashes(rewritten));
  if (second_byte_is_colon(rest)) return invalid_path(text);
  collapse_slashes(rest);
  trim_leading_in_place(rest, "./");
  if (has_parent_component(rest)) return invalid_path(rest);
  // "a/./b" would be a second node for the one file a/b.
  if (rest != "." && has_component(rest, ".")) return invalid_path(rest);
  if (rest.find('\0') != std::string::npos) return invalid_path(rest);
  return repo_path_from_clean_text(rest);
}

void normalize_native_path(std::string& text) {
  if (text.find("\\\\?\\") != std::string::npos) replace_all(text, "\\\\?\\", "");
  if (text.find("\\\\.\\") != std::string::npos) replace_all(text, "\\\\.\\", "");
  if (text.find('\\') != std::string::npos) std::replace(text.begin(), text.end(), '\\', '/');
  collapse_slashes(text);
  while (text.find("/./") != std::string::npos) replace_all(text, "/./", "/");
  if (text.size() >= 2) {
    trim_leading_in_place(text, "./");
    while (text.size() >= 2 && text.ends_with("/.")) text.resize(text.size() - 2);
  }
  if (text.find("..") == std::string::npos) return;
  const bool rooted = text.starts_with('/');
  std::vector<std::string_view> stack;
  std::string_view view(text);
  for (std::size_t start = 0; start <= view.size();) {
    const std::size_t end = std::min(view.find('/', start), view.size());
    const std::string_view component = view.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component != "..") {
      stack.push_back(component);
    } else if (stack.empty() || stack.back() == "..") {
      stack.push_back(component);
    } else if (stack.size() == 1 && stack.front().size() == 2 && stack.front()[1] == ':') {
      // Nothing climbs above a drive.
    } else {
      stack.pop_back();
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i) joined += '/';
    joined.append(stack[i]);
  }
  if (rooted) {
    trim_leading_in_place(joined, "../");
    joined.insert(joined.begin(), '/');
  }
  text = std::move(joined);
}

bool is_absolute_native_path(std::string_view text) { return text.starts_with('/'); }

PathResult<std::string> current_dir_or_error() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE) {
      return std::unexpected(es::wrap_error_with_message<PathError>(io::IoError::last_os_error(),
                                                                   "getting the current working directory"));
    }
    buffer.resize(buffer.size() * 2);
  }
}

PathResult<std::string> resolve_against_working_directory(std::string_view text,
                                                          std::optional<std::string_view> working_directory) {
  std::string normalized(text);
  normalize_native_path(normalized);
  if (is_absolute_native_path(normalized)) return normalized;
  if (working_directory && !working_directory->empty()) return join_native(*working_directory, normalized);
  auto current = current_dir_or_error();
  if (!current) return std::unexpected(std::move(current).error());
  return join_native(*current, normalized);
}

PathResult<std::string> absolute_call_path(std::string_view argument,
                                           std::optional<std::string_view> working_directory) {
  if (!es::is_valid_utf8(argument)) return invalid_path(es::to_valid_utf8_lossy(argument));
  if (is_absolute_native_path(argument)) {
    std::string normalized(argument);
    normalize_native_path(normalized);
    return normalized;
  }
  auto resolved = resolve_against_working_directory(argument, working_directory);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  if (!es::is_valid_utf8(*resolved)) return invalid_path(es::to_valid_utf8_lossy(*resolved));
  normalize_native_path(*resolved);
  return resolved;
}

PathResult<OwnedRepoPath> relative_repo_path(std::string_view base, std::string_view path,
                                             std::optional<std::string_view> working_directory) {
  if (path.empty() || path == ".") return OwnedRepoPath{};
  auto absolute_path = absolute_call_path(path, working_directory);
  if (!absolute_path) return std::unexpected(std::move(absolute_path).error());
  auto absolute_base = absolute_call_path(base, working_directory);
  if (!absolute_base) return std::unexpected(std::move(absolute_base).error());
  std::string_view rest(*absolute_path);
  rest.remove_prefix(rest.starts_with('/') ? 1 : 0);
  std::string_view base_view(*absolute_base);
  for (std::size_t start = 0; start <= base_view.size();) {
    const std::size_t end = std::min(base_view.find('/', start), base_view.size());
    const std::string_view component = base_view.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const std::size_t next = std::min(rest.find('/'), rest.size());
    if (rest.empty() || rest.substr(0, next) != component) return invalid_path(*absolute_path);
    rest.remove_prefix(next);
    rest.remove_prefix(rest.starts_with('/') ? 1 : 0);
  }
  rest = trim_slashes(rest);
  if (rest.empty() || rest == ".") return OwnedRepoPath{};
  OwnedRepoPath owned;
  owned.text.reserve(rest.size());
  owned.folded.reserve(rest.size());
  push_path_component(owned, rest);
  return owned;
}

}  // namespace murv::revision
