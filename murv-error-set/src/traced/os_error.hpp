#pragma once

#include <string>
#include <string_view>

#include "murv-error-set/src/text/debug_writer.hpp"

namespace murv::error_set {

// An operating-system error number, as base-layer routines return it. Its
// message is the system's text followed by " (os error N)".
struct OsError {
  int code = 0;

  static OsError last() noexcept;  // from errno
  static OsError from_errno(int code) noexcept { return OsError{code}; }

  std::string message() const;
  void write_message(std::string& out) const;
  void write_debug(DebugWriter& w) const;
  friend bool operator==(const OsError&, const OsError&) = default;
};

}  // namespace murv::error_set
