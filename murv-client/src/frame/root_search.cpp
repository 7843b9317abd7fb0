#include "murv-client/src/frame/root_search.hpp"

#include <system_error>

namespace murv::client {

std::filesystem::path find_repository_root(const std::filesystem::path& start) {
  for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
    for (const char* marker : {".oxt", ".murv"}) {
      std::error_code ec;
      if (std::filesystem::is_directory(dir / marker, ec)) return dir;
    }
    if (dir == dir.parent_path() || dir.empty()) return start;
  }
}

}  // namespace murv::client
