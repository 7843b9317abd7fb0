#pragma once

#include <filesystem>

namespace murv::client {

// The nearest folder, from `start` upward, that holds a ".oxt" or ".murv" folder (".oxt" tested
// first in each folder, links followed); `start` itself when there is none.
std::filesystem::path find_repository_root(const std::filesystem::path& start);

}  // namespace murv::client
