#include "murv-revision/src/filter/path_filter.hpp"

#include <fnmatch.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/path/repo_path.hpp"

namespace murv::revision {

namespace es = murv::error_set;

namespace {

constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;

std::vector<std::string_view> split_components(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::uint32_t min_depth_of(std::string_view text, bool name_only) {
  if (name_only) return 1;
  const auto parts = split_components(text);
  std::uint32_t follow = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) follow += parts[i - 1] == "**" ? 1 : 0;
  const auto count = static_cast<std::uint32_t>(parts.size());
  return std::max<std::uint32_t>(1, count - follow);
}

bool is_literal(std::string_view text) { return text.find_first_of("*?[]\\") == std::string_view::npos; }

bool component_match(std::string_view pattern, std::string_view text) {
  // "**" outside a whole component acts as "*".
  std::string p(pattern);
  for (auto at = p.find("**"); at != std::string::npos; at = p.find("**", at)) p.erase(at, 1);
  std::string t(text);
  return ::fnmatch(p.c_str(), t.c_str(), 0) == 0;
}

bool components_match(const std::vector<std::string_view>& pattern, std::size_t p,
                      const std::vector<std::string_view>& text, std::size_t t) {
  while (p < pattern.size()) {
    if (pattern[p] == "**") {
      while (p + 1 < pattern.size() && pattern[p + 1] == "**") ++p;
      for (std::size_t skip = t; skip <= text.size(); ++skip) {
        if (components_match(pattern, p + 1, text, skip)) return true;
      }
      return false;
    }
    if (t >= text.size() || !component_match(pattern[p], text[t])) return false;
    ++p;
    ++t;
  }
  return t == text.size();
}

FilterRule make_rule(const ParsedFilterPattern& parsed, bool inclusion) {
  return FilterRule{parsed.text, min_depth_of(parsed.text, parsed.name_only), inclusion, parsed.dir_only,
                    parsed.name_only, false, is_literal(parsed.text)};
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t negations = 0;
  while (negations < pattern.size() && pattern[negations] == '!') ++negations;
  pattern.remove_prefix(negations);
  const bool matched = components_match(split_components(pattern), 0, split_components(text), 0);
  return (negations % 2 == 0) ? matched : !matched;
}

ParsedFilterPattern parse_filter_pattern(std::string_view raw) {
  ParsedFilterPattern parsed;
  parsed.dir_only = !raw.empty() && raw.ends_with('/');
  const bool anchored = raw.starts_with('/');
  std::string_view trimmed = raw;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  parsed.text = case_folded(trimmed);
  if (anchored) return parsed;
  if (parsed.text.starts_with("**/") && parsed.text.find('/', 3) == std::string::npos) parsed.text.erase(0, 3);
  parsed.name_only = parsed.text.find('/') == std::string::npos && parsed.text != "**";
  return parsed;
}

void filter_add_pattern(FilterRuleSet& set, std::string_view raw) {
  set.rules.push_back(make_rule(parse_filter_pattern(raw), false));
}

std::expected<void, std::string> filter_add_inclusion(FilterRuleSet& set, std::string_view raw) {
  const ParsedFilterPattern parsed = parse_filter_pattern(raw);
  if (raw.size() >= 2 && raw.starts_with("**") && !parsed.name_only) {
    return std::unexpected(
        "filter inclusions cannot start with ** as that will force traversal of the entire revision tree");
  }
  set.rules.push_back(make_rule(parsed, true));
  if (!parsed.name_only && !parsed.text.ends_with('*') && !(raw.size() >= 2 && raw.starts_with("**"))) {
    // Everything below an included directory is included too.
    FilterRule companion;
    companion.pattern = parsed.text + "/**";
    companion.min_depth = min_depth_of(companion.pattern, false);
    companion.inclusion = true;
    companion.derived = true;
    set.rules.push_back(std::move(companion));
  }
  return {};
}

FilterPair match_filter_pattern(const FilterRuleSet& set, FilterPair previous, std::string_view full_text,
                                std::string_view name_text, bool is_dir, std::uint32_t depth) {
  const bool started_excluded = previous.excluded;
  FilterPair state = previous;
  const std::size_t start = previous.excluded ? previous.rule_index : 0;
  for (std::size_t i = start; i < set.rules.size(); ++i) {
    const FilterRule& rule = set.rules[i];
    if (rule.inclusion != state.excluded) continue;
    if (rule.dir_only && !is_dir) continue;
    if (started_excluded && state.excluded && rule.name_only) continue;
    if (rule.min_depth > depth) continue;
    const std::string_view text = rule.name_only ? name_text : full_text;
    const bool matched = rule.literal ? text == rule.pattern : glob_match(rule.pattern, text);
    if (matched) state = FilterPair{static_cast<std::uint32_t>(i), !state.excluded};
  }
  return state;
}

FilterPair filter_path_from_root(const FilterRuleSet& set, std::string_view folded_path, bool is_dir) {
  FilterPair state;
  if (set.rules.empty() || folded_path.empty() || folded_path == ".") return state;
  std::uint32_t depth = 0;
  for (std::size_t at = 0;;) {
    const auto slash = folded_path.find('/', at);
    const bool last = slash == std::string_view::npos;
    const std::string_view full = last ? folded_path : folded_path.substr(0, slash);
    const std::string_view name = folded_path.substr(at, last ? std::string_view::npos : slash - at);
    state = match_filter_pattern(set, state, full, name, last ? is_dir : true, ++depth);
    if (last) break;
    at = slash + 1;
  }
  return state;
}

std::expected<FilterRuleSet, std::string> load_repository_filter(std::string_view bytes,
                                                                  const std::filesystem::path& path) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  auto failure = [&](std::string reason) { return std::unexpected(fmt::format("{}: {}", path.string(), reason)); };
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    return failure("UTF-16 filter files are not supported");
  }
  if (!es::is_valid_utf8(bytes)) return failure("not valid UTF-8");
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
    return failure(fmt::format("NUL at byte {} of the decoded text: no rule can hold one", nul));
  }
  FilterRuleSet set;
  bool any_inclusion = false;
  bool any_exclusion = false;
  for (std::size_t start = 0; start < bytes.size();) {
    auto end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = es::trim_unicode_white_space(bytes.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    std::size_t marks = 0;
    while (marks < line.size() && line[marks] == '!') ++marks;
    line.remove_prefix(marks);
    if (line.size() >= 2 && line.starts_with("\\!")) line.remove_prefix(1);
    if (marks % 2 == 1) {
      auto added = filter_add_inclusion(set, line);
      if (!added) return std::unexpected(std::move(added).error());
      any_inclusion = true;
    } else {
      filter_add_pattern(set, line);
      any_exclusion = true;
    }
  }
  if (any_inclusion && !any_exclusion) {
    MURV_LOG_WARN("murv_revision::filter",
                  "Filter only has inclusions but no exclusions, this will not have any effect - did you forget to "
                  "exclude all?");
  }
  return set;
}

std::expected<FilterRuleSet, std::string> new_path_filter(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return FilterRuleSet{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return FilterRuleSet{};
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return FilterRuleSet{};
  return load_repository_filter(content, path);
}

}  // namespace murv::revision
