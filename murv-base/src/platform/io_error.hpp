#pragma once

// The I/O error of the base layer: an operating-system error code as the failing call
// reported it, or a kind with a message made by this layer.

#include <string>

namespace murv::base {

struct IoError {
  enum class Kind { os, other, write_zero, interrupted };

  Kind kind = Kind::other;
  int code = 0;  // errno, for Kind::os
  std::string message;

  static IoError os(int code);
  static IoError other(std::string message);
  static IoError write_zero(std::string message);

  // The system's text for an errno followed by " (os error N)", else the message.
  std::string text() const;
};

}  // namespace murv::base
