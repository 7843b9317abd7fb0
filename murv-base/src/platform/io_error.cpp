#include "murv-base/src/platform/io_error.hpp"

#include <errno.h>
#include <string.h>

#include <fmt/core.h>

namespace murv::base {

IoError IoError::os(int code) {
  return IoError{code == EINTR ? Kind::interrupted : Kind::os, code, {}};
}

IoError IoError::other(std::string message) { return IoError{Kind::other, 0, std::move(message)}; }

IoError IoError::write_zero(std::string message) {
  return IoError{Kind::write_zero, 0, std::move(message)};
}

std::string IoError::text() const {
  if (kind == Kind::os || kind == Kind::interrupted) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* system_text = ::strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", system_text, code);
  }
  return message;
}

}  // namespace murv::base
