#pragma once

// The I/O error of the base layer: an operating-system error as the failing call reported
// it, or a kind with a message made by this layer. Callers turn it into their error set at
// their own call site (it is an error value of the error library).

#include <string>

#include "murv-error-set/src/traced/os_error.hpp"

namespace murv::base {

struct IoError {
  enum class Kind { os, other, write_zero, unexpected_eof };

  Kind kind = Kind::other;
  int code = 0;  // errno, for Kind::os
  std::string text;

  static IoError os(int code) { return IoError{Kind::os, code, {}}; }
  static IoError other(std::string message) { return IoError{Kind::other, 0, std::move(message)}; }
  static IoError write_zero(std::string message) { return IoError{Kind::write_zero, 0, std::move(message)}; }
  static IoError unexpected_eof(std::string message) {
    return IoError{Kind::unexpected_eof, 0, std::move(message)};
  }

  bool interrupted() const;

  // The system's text followed by " (os error N)", or this layer's message.
  std::string message() const;
  void write_message(std::string& out) const;
  void write_debug(error_set::DebugWriter& w) const;
};

}  // namespace murv::base
