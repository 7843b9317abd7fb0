#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-base/src/runtime/watch.hpp"

namespace murv::revision {

// One event of a call on its way to the caller's sink: its kind number and its record.
struct MurvEvent {
  std::uint32_t kind = 0;
  std::any body;
};

inline constexpr std::uint32_t kCompleteEventKind = 2;
inline constexpr std::uint32_t kEndEventKind = 5;
inline constexpr std::uint32_t kFragmentWriteEventKind = 113;

struct FragmentWriteEvent {
  std::array<std::uint8_t, 16> fragment{};
  bool deduplicated = false;
};

// The caller's event callback; called from a runtime worker, one event at a time, in order.
using EventSink = std::function<void(const MurvEvent&)>;

// The shared state of a relay that forwards to a sink. The owning sender sits in one slot; an
// emitter copies it under the lock for its send, so taking it out closes the queue once the
// in-flight sends and the registered holders are done.
struct RelayControl {
  std::mutex lock;
  std::optional<base::Sender<MurvEvent>> sender;
  std::uint64_t holders = 0;
  bool closed = false;
  base::WatchReceiver<bool> done;

  explicit RelayControl(base::WatchReceiver<bool> done_signal) : done(std::move(done_signal)) {}
  std::optional<base::Sender<MurvEvent>> upgrade();
};

// The sending side of a call's events. Without a sender (background work, calls without a sink)
// events are dropped; so are events sent after the sink has gone. Sending never waits.
struct EventRelay {
  std::string correlation;  // the call's correlation id as UTF-8
  // try_send is not const; the sender itself is shared by its copies.
  mutable std::optional<base::Sender<MurvEvent>> sender;
  // Set by start_relay: the queue's owning sender and the forwarding task's done signal.
  std::shared_ptr<RelayControl> control;

  void emit(MurvEvent event) const {
    if (control) {
      if (auto upgraded = control->upgrade()) (void)upgraded->try_send(std::move(event));
      return;
    }
    if (sender) (void)sender->try_send(std::move(event));
  }
};

// A relay whose events reach `sink` through one forwarding task, followed by one `end` event once
// the queue has closed and drained. Without a sink every event is dropped.
EventRelay start_relay(std::optional<EventSink> sink);

// Ends the call's use of the relay: gives up its sender and, unless holders keep the queue open,
// waits until the sink has seen every queued event and `end`. Safe to run more than once.
base::Task<void> close_relay(const EventRelay& relay);

// Keeps the relay's queue open for a producer that outlives its call; the returned sender is
// the holder's. Nothing once the relay has closed.
std::optional<base::Sender<MurvEvent>> hold_relay(const EventRelay& relay);

}  // namespace murv::revision
