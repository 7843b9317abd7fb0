#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "murv-error-set/src/traced/error_object.hpp"

namespace murv::error_set {

// The catch-all held by the Internal variant of every error set: one shared
// cause of any error type. Conversions take the cause over unchanged, so it is
// never wrapped twice however many sets the error passes.
struct Internal {
  Cause source;

  static constexpr std::string_view name = "Internal";
  static constexpr std::int32_t code = -1;

  void write_message(std::string& out) const;
  void write_debug(DebugWriter& w) const;
  const ErrorObject* cause() const noexcept { return source.get(); }
};

// The cause of an Internal made from a message text.
struct StringError {
  std::string text;

  static constexpr std::string_view name = "StringError";

  void write_message(std::string& out) const { out += text; }
  void write_debug(DebugWriter& w) const;
};

// A new shared cause holding a StringError with a copy of `text`.
Cause shared_error_from_str(std::string_view text);

}  // namespace murv::error_set
