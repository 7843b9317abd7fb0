#pragma once
// Path filters: ordered exclusion and inclusion rules in the ignore-file pattern
// language, judged level by level down a path. A walk carries each directory's
// state to its children; `filter_path_from_root` judges one path alone.
//
// Patterns are lower-cased when added and matched against case-folded paths.
// Globs: "?" and "*" within one component, "**" as a whole component for any number
// of components, "[...]" classes, "\" escapes. Brace alternatives are not expanded.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murv::revision {

struct ParsedFilterPattern {
  std::string text;
  bool name_only = false;
  bool dir_only = false;
};

struct FilterRule {
  std::string pattern;
  std::uint32_t min_depth = 1;
  bool inclusion = false;
  bool dir_only = false;
  bool name_only = false;
  bool derived = false;
  bool literal = false;
};

struct FilterRuleSet {
  std::vector<FilterRule> rules;
};

struct FilterPair {
  std::uint32_t rule_index = 0;
  bool excluded = false;
  friend bool operator==(const FilterPair&, const FilterPair&) = default;
};

ParsedFilterPattern parse_filter_pattern(std::string_view raw);
void filter_add_pattern(FilterRuleSet& set, std::string_view raw);
// Refuses an inclusion starting with "**" that is not name-only.
std::expected<void, std::string> filter_add_inclusion(FilterRuleSet& set, std::string_view raw);

// One level of a path: `full_text` the folded path, `name_text` its last component.
FilterPair match_filter_pattern(const FilterRuleSet& set, FilterPair previous, std::string_view full_text,
                                std::string_view name_text, bool is_dir, std::uint32_t depth);

// Rules from the text of a filter file (UTF-8, with or without a byte-order mark).
std::expected<FilterRuleSet, std::string> load_repository_filter(std::string_view bytes,
                                                                  const std::filesystem::path& path);
// An unreadable file gives an empty set; only a bad text is an error.
std::expected<FilterRuleSet, std::string> new_path_filter(const std::filesystem::path& path);

// Judges a folded path level by level from the root; directories are all levels
// but the last, whose kind `is_dir` gives.
FilterPair filter_path_from_root(const FilterRuleSet& set, std::string_view folded_path, bool is_dir);

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace murv::revision
