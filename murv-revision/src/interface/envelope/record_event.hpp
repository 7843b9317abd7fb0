#pragma once

// Events whose data is the interface record of their kind, as the sinks and the service's
// encoders read it. Copies of the event share the record.

#include <any>
#include <cstdint>
#include <memory>
#include <utility>

#include "murv-revision/src/context/event_relay.hpp"
#include "murv-revision/src/interface/record/engine.hpp"

namespace murv::revision::interface {

using RecordBody = std::shared_ptr<const void>;

template <typename T>
MurvEvent record_event(std::uint32_t kind, Owned<T> data) {
  auto owned = std::make_shared<Owned<T>>(std::move(data));
  const T* record = &owned->get();
  return MurvEvent{.kind = kind, .body = RecordBody(std::move(owned), record)};
}

// The event's record, or null when its data has no record form.
inline const void* event_record(const MurvEvent& event) {
  const auto* body = std::any_cast<RecordBody>(&event.body);
  return body == nullptr ? nullptr : body->get();
}

}  // namespace murv::revision::interface
