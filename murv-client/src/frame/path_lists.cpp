#include "murv-client/src/frame/path_lists.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "murv-base/src/platform/unique_fd.hpp"
#include "murv-client/src/model/value.hpp"

namespace murv::client {

namespace {

std::expected<void, std::string> take_line(std::string& line, std::size_t number, const std::string& file,
                                           std::vector<std::string>& out) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return {};
  if (!is_valid_utf8(line)) return std::unexpected(fmt::format("targets file {}: line {} is not valid UTF-8", file, number));
  out.push_back(std::move(line));
  return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> collect_paths_and_targets(
    const std::optional<std::vector<std::string>>& paths, const std::optional<std::string>& targets) {
  std::vector<std::string> out;
  if (paths) out = *paths;
  if (!targets) return out;

  base::platform::UniqueFd fd(::open(targets->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(fmt::format("cannot read targets file {}: {}", *targets, std::strerror(errno)));
  std::vector<std::string> lines;
  std::string line;
  std::size_t number = 1;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("cannot read targets file {}: {}", *targets, std::strerror(errno)));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      if (auto taken = take_line(line, number, *targets, lines); !taken) return std::unexpected(taken.error());
      line.clear();
      ++number;
    }
  }
  if (auto taken = take_line(line, number, *targets, lines); !taken) return std::unexpected(taken.error());
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return out;
}

}  // namespace murv::client
