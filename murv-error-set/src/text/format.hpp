#pragma once

#include <fmt/core.h>

#include <string>

#include "murv-error-set/src/text/debug_writer.hpp"
#include "murv-error-set/src/traced/error_object.hpp"

namespace murv::error_set {

template <class T>
std::string message_text(const T& value) {
  std::string out;
  error_traits<T>::write_message(value, out);
  return out;
}

template <class T>
std::string debug_text(const T& value, bool pretty = false) {
  std::string out;
  DebugWriter w(out, pretty);
  if constexpr (requires { value.write_debug(w); }) {
    value.write_debug(w);
  } else {
    error_traits<T>::write_debug(value, w);
  }
  return out;
}

}  // namespace murv::error_set

// fmt support for every error value: "{}" is the user message, "{:?}" the debug
// text and "{:#?}" the pretty debug text.
template <class T>
  requires murv::error_set::HasErrorMembers<T>
struct fmt::formatter<T, char> {
  enum class Form { message, debug, pretty } form = Form::message;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      form = Form::pretty;
      ++it;
      if (it == ctx.end() || *it != '?') ctx.on_error("expected '?' after '#'");
      ++it;
    } else if (it != ctx.end() && *it == '?') {
      form = Form::debug;
      ++it;
    }
    if (it != ctx.end() && *it != '}') ctx.on_error("invalid format for an error value");
    return it;
  }

  template <class Ctx>
  auto format(const T& value, Ctx& ctx) const {
    std::string text;
    if (form == Form::message) {
      value.write_message(text);
    } else {
      murv::error_set::DebugWriter w(text, form == Form::pretty);
      value.write_debug(w);
    }
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
