#include "murv-error-set/src/traced/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace murv::error_set {

namespace {
std::string system_text(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error");
}
}  // namespace

OsError OsError::last() noexcept { return OsError{errno}; }

std::string OsError::message() const {
  std::string out;
  write_message(out);
  return out;
}

void OsError::write_message(std::string& out) const {
  fmt::format_to(std::back_inserter(out), "{} (os error {})", system_text(code), code);
}

void OsError::write_debug(DebugWriter& w) const {
  w.debug_struct("OsError")
      .field("code", [&] { w.write(fmt::format("{}", code)); })
      .field("message", [&] { w.write_quoted(system_text(code)); })
      .finish();
}

}  // namespace murv::error_set
