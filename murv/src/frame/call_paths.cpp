#include "murv/src/frame/call_paths.hpp"

namespace murv::api {

std::filesystem::path resolve_call_path(std::string_view path, std::string_view working_directory) {
  std::filesystem::path given(path);
  if (given.is_absolute()) return given.lexically_normal();
  std::filesystem::path base(working_directory);
  if (given.empty()) return base.lexically_normal();
  return (base / given).lexically_normal();
}

}  // namespace murv::api
