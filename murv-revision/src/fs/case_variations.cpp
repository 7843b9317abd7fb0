#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-revision/src/fs/tree_operations.hpp"

namespace murv::revision {

namespace {

constexpr std::string_view kLogTarget = "murv_revision::util::fs";

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> pieces;
  if (path.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    pieces.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string join_components(const std::vector<std::string_view>& pieces, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < pieces.size(); ++i) joined = platform::join_tree_path(joined, pieces[i]);
  return joined;
}

io::IoError failure(io::IoErrorKind kind, std::string message) { return io::IoError::from_kind(kind, std::move(message)); }

// The longest prefix of `path` that `known` maps, tried from the whole path down to
// its first component: the mapped spelling and the number of components it covers.
std::optional<std::pair<std::string, std::size_t>> known_prefix(const std::map<std::string, std::string>& known,
                                                                std::string_view path) {
  std::size_t end = path.size();
  for (;;) {
    if (auto found = known.find(std::string(path.substr(0, end))); found != known.end()) {
      return std::make_pair(found->second, split_components(path.substr(0, end)).size());
    }
    const std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return std::nullopt;
    end = slash;
  }
}

}  // namespace

base::Task<io::IoResult<std::string>> find_case_variations(const FilesystemOperation& op, std::string base,
                                                           std::string find_path,
                                                           const std::map<std::string, std::string>* known) {
  std::string resolved = base;
  const std::vector<std::string_view> components = split_components(find_path);
  std::size_t next = 0;
  if (known != nullptr && !known->empty() && !find_path.empty()) {
    if (auto prefix = known_prefix(*known, find_path)) {
      resolved = platform::join_tree_path(resolved, prefix->first);
      next = prefix->second;
    }
  }
  for (; next < components.size(); ++next) {
    const std::string_view component = components[next];
    std::string candidate = platform::join_tree_path(resolved, component);
    if (co_await exists_with_exact_case(op, candidate)) {
      resolved = std::move(candidate);
      continue;
    }
    auto names = co_await list_case_variants(op, resolved, std::string(component));
    if (!names) {
      co_return std::unexpected(failure(io::IoErrorKind::Other, "Failed to read the directory for case variations"));
    }
    if (names->empty()) co_return std::unexpected(failure(io::IoErrorKind::NotFound, "Matching file not found"));
    const bool spelled_alike = std::find(names->begin(), names->end(), component) != names->end();
    if (spelled_alike || names->size() == 1) {
      resolved = platform::join_tree_path(resolved, spelled_alike ? component : std::string_view(names->front()));
      continue;
    }
    if (next + 1 == components.size()) {
      MURV_LOG_DEBUG(kLogTarget, "Found ambiguous path case variations for {}", find_path);
      co_return std::unexpected(
          failure(io::IoErrorKind::Other, fmt::format("Ambiguous case variations for path {}", find_path)));
    }
    // Several directories fold alike: the rest of the path decides, and must do so for exactly one.
    const std::string rest = join_components(components, next + 1);
    std::optional<std::string> chosen;
    for (const std::string& name : *names) {
      const std::string directory = platform::join_tree_path(resolved, name);
      MURV_LOG_DEBUG(kLogTarget, "Fork case variation check for {} in {}", rest, directory);
      auto below = co_await find_case_variations(op, directory, rest, nullptr);
      if (!below) {
        MURV_LOG_DEBUG(kLogTarget, "Fork found NO case variation for {} in {}", rest, directory);
        continue;
      }
      if (chosen) {
        MURV_LOG_DEBUG(kLogTarget, "Found ambiguous path case variations for {}", find_path);
        co_return std::unexpected(
            failure(io::IoErrorKind::Other, fmt::format("Ambiguous case variations found for path {}", find_path)));
      }
      MURV_LOG_DEBUG(kLogTarget, "Fork found case variation {} for {} in {}", *below, rest, directory);
      chosen = platform::join_tree_path(directory, *below);
    }
    if (!chosen) co_return std::unexpected(failure(io::IoErrorKind::NotFound, "Matching file not found"));
    resolved = std::move(*chosen);
    break;
  }
  std::string relative = base.empty() ? resolved : (resolved.size() > base.size() ? resolved.substr(base.size() + 1) : "");
  if (relative != find_path) {
    MURV_LOG_DEBUG(kLogTarget, "Found full path case variation {} for path {} in path {}", relative, find_path, base);
  }
  co_return relative;
}

}  // namespace murv::revision
