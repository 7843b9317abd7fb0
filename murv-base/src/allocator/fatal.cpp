#include "murv-base/src/allocator/fatal.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace murv::base {

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Formats into a stack buffer: the allocation-failure path must not allocate.
template <typename... Args>
[[noreturn]] void fatal_formatted(fmt::format_string<Args...> format, Args&&... args) {
  std::array<char, 256> buffer;
  auto result = fmt::format_to_n(buffer.data(), buffer.size(), format, std::forward<Args>(args)...);
  std::size_t size = result.size < buffer.size() ? result.size : buffer.size();
  fatal(std::string_view(buffer.data(), size));
}

}  // namespace

void fatal(std::string_view message) {
  write_all(STDERR_FILENO, message.data(), message.size());
  write_all(STDERR_FILENO, "\n", 1);
  std::abort();
}

void fatal_allocation_failure(std::size_t size) {
  fatal_formatted("memory allocation of {} bytes failed", size);
}

void fatal_out_of_bounds(std::size_t index, std::size_t len) {
  fatal_formatted("index out of bounds: the len is {} but the index is {}", len, index);
}

}  // namespace murv::base
