#include "murv-revision/src/context/event_relay.hpp"

#include <utility>

#include "murv-base/src/runtime/spawn.hpp"

namespace murv::revision {

namespace {

base::Task<void> forward_events(base::Receiver<MurvEvent> queue, EventSink sink, base::WatchSender<bool> done) {
  while (auto event = co_await queue.recv()) sink(*event);
  sink(MurvEvent{.kind = kEndEventKind, .body = std::uint32_t{0}});
  done.send(true);
}

}  // namespace

std::optional<base::Sender<MurvEvent>> RelayControl::upgrade() {
  std::lock_guard held(lock);
  return sender;
}

EventRelay start_relay(std::optional<EventSink> sink) {
  auto [done_sender, done_receiver] = base::watch(false);
  auto control = std::make_shared<RelayControl>(std::move(done_receiver));
  auto [sender, receiver] = base::make_channel<MurvEvent>(std::nullopt);
  if (sink) {
    control->sender = std::move(sender);
    // The task carries the creator's context, so what the sink does runs inside the call.
    (void)base::spawn(forward_events(std::move(receiver), std::move(*sink), std::move(done_sender)));
  } else {
    // Nobody listens: the queue refuses entries and the relay counts as drained at once.
    receiver.close();
    done_sender.send(true);
  }
  return EventRelay{.correlation = {}, .sender = std::nullopt, .control = std::move(control)};
}

base::Task<void> close_relay(const EventRelay& relay) {
  auto control = relay.control;
  if (!control) co_return;
  {
    std::optional<base::Sender<MurvEvent>> dropped;
    std::lock_guard held(control->lock);
    dropped = std::exchange(control->sender, std::nullopt);
    if (control->holders != 0) co_return;
    control->closed = true;
  }
  base::WatchReceiver<bool> done = control->done;
  // A forwarding task that ended abnormally drops its signal: that counts as done too.
  while (!done.borrow()) {
    if (!co_await done.changed()) break;
  }
}

std::optional<base::Sender<MurvEvent>> hold_relay(const EventRelay& relay) {
  if (!relay.control) return std::nullopt;
  std::lock_guard held(relay.control->lock);
  if (relay.control->closed || !relay.control->sender) return std::nullopt;
  ++relay.control->holders;
  return relay.control->sender;
}

}  // namespace murv::revision
