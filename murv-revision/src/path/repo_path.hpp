#pragma once
// A path inside a repository: components joined by "/", no leading, trailing or
// doubled "/", held with its case-folded twin. Equality and the natural order look
// at the text; case-insensitive checks and the tree order look at the folded text.
//
// RepoPath is a cheap view into shared, immutable storage; OwnedRepoPath is the
// growable form that pushes and joins extend in step.

#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murv::revision {

// Appends `text` case-folded: ASCII letters lowered; any non-ASCII text gets the
// full Unicode lowercase mapping (special casings and final sigma included).
void push_case_folded(std::string& out, std::string_view text);
std::string case_folded(std::string_view text);

struct OwnedRepoPath {
  std::string text;
  std::string folded;

  bool is_root() const { return text.empty(); }
  friend bool operator==(const OwnedRepoPath& a, const OwnedRepoPath& b) { return a.text == b.text; }
};

struct RepoPathStorage {
  std::string text;
  std::string folded;
};

class RepoPath {
 public:
  // The root.
  RepoPath();
  explicit RepoPath(std::shared_ptr<const RepoPathStorage> storage);
  RepoPath(std::shared_ptr<const RepoPathStorage> storage, std::size_t text_start, std::size_t text_end,
           std::size_t folded_start, std::size_t folded_end);

  std::string_view text() const;
  std::string_view folded() const;
  bool is_root() const { return text_start_ == text_end_; }

  // Makes the view its parent; a top-level entry becomes the root.
  void truncate_to_parent();
  // The next component, moving the view past it; call while the view is not empty.
  std::string_view next_component();

  const std::shared_ptr<const RepoPathStorage>& storage() const { return storage_; }

 private:
  std::shared_ptr<const RepoPathStorage> storage_;
  std::size_t text_start_ = 0;
  std::size_t text_end_ = 0;
  std::size_t folded_start_ = 0;
  std::size_t folded_end_ = 0;
};

RepoPath shared_repo_path_from_text(std::string_view text);
RepoPath into_shared_repo_path(OwnedRepoPath owned);
OwnedRepoPath repo_path_to_owned(const RepoPath& path);

// Appends one component; an empty component changes nothing.
OwnedRepoPath& push_path_component(OwnedRepoPath& path, std::string_view component);
// One trailing "/" of the base and one leading "/" of the suffix are dropped.
OwnedRepoPath owned_repo_path_from_parts(std::string_view base, std::string_view suffix);
RepoPath shared_repo_path_from_parts(std::string_view base, std::string_view suffix);

// Appends one component; an empty name gives a copy of the base.
OwnedRepoPath join_repo_path(const RepoPath& base, std::string_view name);
RepoPath joined_shared_path(const RepoPath& base, std::string_view name);
// The suffix appended without a separator.
OwnedRepoPath append_to_repo_path(const RepoPath& base, std::string_view suffix);

// The text before the last "/"; none for a top-level entry or the root.
std::optional<std::string_view> repo_path_parent(const RepoPath& path);
std::string_view repo_path_file_name(const RepoPath& path);
std::string_view repo_path_folded_file_name(const RepoPath& path);
// The folded text before and after the last "/".
std::pair<std::string_view, std::string_view> split_folded_parent(const RepoPath& path);
OwnedRepoPath& truncate_owned_to_parent(OwnedRepoPath& path);
// What lies below `base` (exact comparison), or none.
std::optional<std::string_view> strip_repo_path_prefix(const RepoPath& path, std::string_view base);

bool repo_path_eq(const RepoPath& a, const RepoPath& b);
// Natural order: the texts byte by byte.
std::strong_ordering repo_path_cmp(const RepoPath& a, const RepoPath& b);
// Tree order: folded texts with "/" sorting first, then the texts.
std::strong_ordering repo_path_cmp_folded(const RepoPath& a, const RepoPath& b);
std::strong_ordering tree_order(std::string_view a_folded, std::string_view a_text, std::string_view b_folded,
                                std::string_view b_text);

// One text is the other, an ancestor of it component by component, or the root.
bool paths_related(std::string_view x, std::string_view y);
bool repo_paths_related(const RepoPath& a, const RepoPath& b);
bool repo_paths_related_folded(const RepoPath& a, const RepoPath& b);
bool repo_paths_nested_folded(const RepoPath& a, const RepoPath& b);
// b is a or lies below a.
bool repo_path_contains(const RepoPath& a, const RepoPath& b);

std::string repo_path_display(const RepoPath& path);

}  // namespace murv::revision
