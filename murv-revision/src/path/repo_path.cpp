#include "murv-revision/src/path/repo_path.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace murv::revision {

namespace {

const std::shared_ptr<const RepoPathStorage>& empty_storage() {
  static const auto storage = std::make_shared<const RepoPathStorage>();
  return storage;
}

// Lowers ASCII letters while copying; answers whether every byte was ASCII.
bool append_ascii_lowered(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  unsigned char seen = 0;
  char* target = out.data() + start;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    seen |= byte;
    target[i] = static_cast<char>(static_cast<unsigned>(byte - 'A') < 26u ? byte + 32 : byte);
  }
  return (seen & 0x80) == 0;
}

int key_of(unsigned char byte) { return byte == '/' ? 0 : byte + 1; }

std::strong_ordering keyed_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ka = key_of(static_cast<unsigned char>(a[i]));
    const int kb = key_of(static_cast<unsigned char>(b[i]));
    if (ka != kb) return ka <=> kb;
  }
  return a.size() <=> b.size();
}

bool is_char_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

void push_case_folded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  if (append_ascii_lowered(out, text)) return;
  out.resize(start);
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
}

std::string case_folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  push_case_folded(out, text);
  return out;
}

RepoPath::RepoPath() : storage_(empty_storage()) {}

RepoPath::RepoPath(std::shared_ptr<const RepoPathStorage> storage)
    : storage_(std::move(storage)),
      text_end_(storage_->text.size()),
      folded_end_(storage_->folded.size()) {}

RepoPath::RepoPath(std::shared_ptr<const RepoPathStorage> storage, std::size_t text_start, std::size_t text_end,
                   std::size_t folded_start, std::size_t folded_end)
    : storage_(std::move(storage)),
      text_start_(text_start),
      text_end_(text_end),
      folded_start_(folded_start),
      folded_end_(folded_end) {}

std::string_view RepoPath::text() const {
  return std::string_view(storage_->text).substr(text_start_, text_end_ - text_start_);
}

std::string_view RepoPath::folded() const {
  return std::string_view(storage_->folded).substr(folded_start_, folded_end_ - folded_start_);
}

void RepoPath::truncate_to_parent() {
  const auto text_slash = text().rfind('/');
  const auto folded_slash = folded().rfind('/');
  if (text_slash == std::string_view::npos || folded_slash == std::string_view::npos) {
    text_end_ = text_start_;
    folded_end_ = folded_start_;
    return;
  }
  text_end_ = text_start_ + text_slash;
  folded_end_ = folded_start_ + folded_slash;
}

std::string_view RepoPath::next_component() {
  const std::string_view rest = text();
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) {
    const std::string_view component = rest.substr(0, slash);
    text_start_ = text_end_;
    folded_start_ = folded_end_;
    return component;
  }
  const std::string_view component = rest.substr(0, slash);
  text_start_ += slash + 1;
  const auto folded_slash = folded().find('/');
  folded_start_ = folded_slash == std::string_view::npos ? folded_end_ : folded_start_ + folded_slash + 1;
  return component;
}

RepoPath shared_repo_path_from_text(std::string_view text) {
  auto storage = std::make_shared<RepoPathStorage>();
  storage->text.assign(text);
  storage->folded.reserve(text.size());
  push_case_folded(storage->folded, text);
  return RepoPath(std::move(storage));
}

RepoPath into_shared_repo_path(OwnedRepoPath owned) {
  if (owned.text.empty()) return RepoPath();
  auto storage = std::make_shared<RepoPathStorage>(RepoPathStorage{std::move(owned.text), std::move(owned.folded)});
  return RepoPath(std::move(storage));
}

OwnedRepoPath repo_path_to_owned(const RepoPath& path) {
  OwnedRepoPath owned;
  const std::size_t capacity = std::max(path.text().size(), path.folded().size()) + 65;
  owned.text.reserve(capacity);
  owned.folded.reserve(capacity);
  owned.text.assign(path.text());
  owned.folded.assign(path.folded());
  return owned;
}

OwnedRepoPath& push_path_component(OwnedRepoPath& path, std::string_view component) {
  if (component.empty()) return path;
  path.text.reserve(path.text.size() + component.size() + 1);
  path.folded.reserve(path.folded.size() + component.size() + 1);
  if (!path.text.empty() && !path.text.ends_with('/')) path.text += '/';
  if (!path.folded.empty() && !path.folded.ends_with('/')) path.folded += '/';
  path.text.append(component);
  push_case_folded(path.folded, component);
  return path;
}

OwnedRepoPath owned_repo_path_from_parts(std::string_view base, std::string_view suffix) {
  if (base.ends_with('/')) base.remove_suffix(1);
  if (suffix.starts_with('/')) suffix.remove_prefix(1);
  OwnedRepoPath path;
  path.text.reserve(base.size() + suffix.size() + 1);
  path.folded.reserve(base.size() + suffix.size() + 1);
  push_path_component(path, base);
  push_path_component(path, suffix);
  return path;
}

RepoPath shared_repo_path_from_parts(std::string_view base, std::string_view suffix) {
  return into_shared_repo_path(owned_repo_path_from_parts(base, suffix));
}

OwnedRepoPath join_repo_path(const RepoPath& base, std::string_view name) {
  OwnedRepoPath path;
  path.text.reserve(base.text().size() + name.size() + 1);
  path.folded.reserve(base.folded().size() + name.size() + 1);
  path.text.assign(base.text());
  path.folded.assign(base.folded());
  if (name.empty()) return path;
  if (!base.is_root()) {
    path.text += '/';
    path.folded += '/';
  }
  path.text.append(name);
  push_case_folded(path.folded, name);
  return path;
}

RepoPath joined_shared_path(const RepoPath& base, std::string_view name) {
  return into_shared_repo_path(join_repo_path(base, name));
}

OwnedRepoPath append_to_repo_path(const RepoPath& base, std::string_view suffix) {
  OwnedRepoPath path{std::string(base.text()), std::string(base.folded())};
  path.text.append(suffix);
  push_case_folded(path.folded, suffix);
  return path;
}

std::optional<std::string_view> repo_path_parent(const RepoPath& path) {
  const auto slash = path.text().rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return path.text().substr(0, slash);
}

std::string_view repo_path_file_name(const RepoPath& path) {
  const auto slash = path.text().rfind('/');
  return slash == std::string_view::npos ? path.text() : path.text().substr(slash + 1);
}

std::string_view repo_path_folded_file_name(const RepoPath& path) {
  const auto slash = path.folded().rfind('/');
  return slash == std::string_view::npos ? path.folded() : path.folded().substr(slash + 1);
}

std::pair<std::string_view, std::string_view> split_folded_parent(const RepoPath& path) {
  const std::string_view folded = path.folded();
  const auto slash = folded.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), folded};
  return {folded.substr(0, slash), folded.substr(slash + 1)};
}

OwnedRepoPath& truncate_owned_to_parent(OwnedRepoPath& path) {
  const auto text_slash = path.text.rfind('/');
  const auto folded_slash = path.folded.rfind('/');
  if (text_slash == std::string::npos || folded_slash == std::string::npos) {
    path.text.clear();
    path.folded.clear();
  } else {
    path.text.resize(text_slash);
    path.folded.resize(folded_slash);
  }
  return path;
}

std::optional<std::string_view> strip_repo_path_prefix(const RepoPath& path, std::string_view base) {
  std::string_view text = path.text();
  if (base.empty()) return text;
  if (!text.starts_with(base)) return std::nullopt;
  text.remove_prefix(base.size());
  if (!text.empty() && text.front() != '/') return std::nullopt;
  while (text.starts_with('/')) text.remove_prefix(1);
  return text;
}

bool repo_path_eq(const RepoPath& a, const RepoPath& b) { return a.text() == b.text(); }

std::strong_ordering repo_path_cmp(const RepoPath& a, const RepoPath& b) {
  // string_view compares as unsigned bytes through char_traits<char>::compare (memcmp).
  const int c = a.text().compare(b.text());
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering tree_order(std::string_view a_folded, std::string_view a_text, std::string_view b_folded,
                                std::string_view b_text) {
  if (auto folded = keyed_compare(a_folded, b_folded); folded != 0) return folded;
  return keyed_compare(a_text, b_text);
}

std::strong_ordering repo_path_cmp_folded(const RepoPath& a, const RepoPath& b) {
  return tree_order(a.folded(), a.text(), b.folded(), b.text());
}

bool paths_related(std::string_view x, std::string_view y) {
  if (x.empty() || y.empty()) return true;
  const std::string_view& shorter = x.size() <= y.size() ? x : y;
  const std::string_view& longer = x.size() <= y.size() ? y : x;
  const std::size_t n = shorter.size();
  if (!is_char_boundary(longer, n)) return false;
  if (longer.substr(0, n) != shorter) return false;
  return longer.size() == n || longer[n] == '/';
}

bool repo_paths_related(const RepoPath& a, const RepoPath& b) { return paths_related(a.text(), b.text()); }

bool repo_paths_related_folded(const RepoPath& a, const RepoPath& b) {
  return paths_related(a.folded(), b.folded());
}

bool repo_paths_nested_folded(const RepoPath& a, const RepoPath& b) {
  if (a.folded() == b.folded()) return false;
  return repo_paths_related_folded(a, b);
}

bool repo_path_contains(const RepoPath& a, const RepoPath& b) {
  const std::string_view outer = a.text();
  const std::string_view inner = b.text();
  if (outer.empty()) return inner.empty();
  if (!inner.starts_with(outer)) return false;
  return inner.size() == outer.size() || inner[outer.size()] == '/';
}

std::string repo_path_display(const RepoPath& path) { return std::string(path.text()); }

}  // namespace murv::revision
