#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace murv::storage {

// The sibling under which content is written before it replaces `target`: the target's
// extension (the text after the last dot of its name, none when that dot starts the name)
// followed by `suffix` becomes the new extension. "a/b.txt" -> "a/b.txt.murvtmp";
// "Makefile" -> "Makefile..murvtmp"; ".env" -> ".env..murvtmp".
std::filesystem::path temporary_sibling(const std::filesystem::path& target, std::string_view suffix);

// Removes a temporary file when dropped, unless its owner took the path back. A file that is
// already gone is no failure; any other failure to remove it is only logged.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  TempFileGuard(TempFileGuard&& other) noexcept : path_(std::exchange(other.path_, std::nullopt)) {}
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;
  ~TempFileGuard() { discard(); }

  // Keeps the file: the guard forgets it.
  std::optional<std::filesystem::path> disarm() { return std::exchange(path_, std::nullopt); }
  // Removes the file now.
  void discard();
  bool armed() const { return path_.has_value(); }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace murv::storage
