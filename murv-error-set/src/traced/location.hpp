#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "murv-error-set/src/text/shared_text.hpp"

namespace murv::error_set {

class DebugWriter;

// One frame of a trace: a source position and, for frames added by a call-site
// step, the context message given there.
struct Location {
  std::string_view file;  // static text; repository-relative when built in this tree
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  SharedText context;  // absent on the frame where the error arose

  static Location at(const std::source_location& where, SharedText context = {});

  void write_debug(DebugWriter& w) const;
};

// The frames an error passed through, oldest first, never more than max_frames.
struct Trace {
  static constexpr std::size_t max_frames = 16;
  static constexpr std::size_t initial_room = 8;

  std::vector<Location> locations;
  bool overflow = false;

  // A trace with room for initial_room frames and no entries yet.
  static Trace fresh();
  // A fresh trace holding exactly `first`.
  static Trace starting_at(Location first);

  void write_debug(DebugWriter& w) const;
};

// Appends `frame`; when the trace already holds max_frames entries the oldest
// one goes first and `overflow` is set for good.
void push_location(Trace& trace, Location frame);

// The context of the newest frame that has one (present, even if empty).
const SharedText* newest_context(const Trace& trace) noexcept;

}  // namespace murv::error_set
