#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "murv-base/src/runtime/channel.hpp"

namespace murv::revision {

// One event of a call on its way to the caller's sink: its kind number and its record.
struct MurvEvent {
  std::uint32_t kind = 0;
  std::any body;
};

inline constexpr std::uint32_t kFragmentWriteEventKind = 113;

struct FragmentWriteEvent {
  std::array<std::uint8_t, 16> fragment{};
  bool deduplicated = false;
};

// The sending side of a call's events. Without a sender (background work, calls without a sink)
// events are dropped; so are events sent after the sink has gone. Sending never waits.
struct EventRelay {
  std::string correlation;  // the call's correlation id as UTF-8
  // try_send is not const; the sender itself is shared by its copies.
  mutable std::optional<base::Sender<MurvEvent>> sender;

  void emit(MurvEvent event) const {
    if (sender) (void)sender->try_send(std::move(event));
  }
};

}  // namespace murv::revision
