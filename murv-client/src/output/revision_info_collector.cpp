#include "murv-client/src/output/revision_info_collector.hpp"

#include <algorithm>
#include <cstring>

#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::client {

namespace ri = revision::interface;

namespace {

constexpr std::uint32_t kRevisionInfoKind = 162;
constexpr std::uint32_t kRevisionInfoDeltaKind = 163;

RevisionHash to_hash(const std::uint8_t (&bytes)[32]) {
  RevisionHash hash;
  std::memcpy(hash.data(), bytes, hash.size());
  return hash;
}

// An all-zero parent stands for none.
std::optional<RevisionHash> parent(const std::uint8_t (&bytes)[32]) {
  if (std::all_of(std::begin(bytes), std::end(bytes), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return to_hash(bytes);
}

}  // namespace

std::string delta_action_code(std::int32_t action) {
  static constexpr const char* codes[] = {"M", "A", "D", "V", "C"};
  return action >= 0 && action < 5 ? codes[action] : "?";
}

void RevisionInfoCollection::collect(const revision::MurvEvent& event) {
  const void* record = ri::event_record(event);
  if (record == nullptr) return;
  if (event.kind == kRevisionInfoKind) {
    const auto& info = *static_cast<const ri::MurvRevisionInfoEventData*>(record);
    RevisionInfoEntry entry{.deltas = std::nullopt,
                            .revision = to_hash(info.revision),
                            .revision_number = info.revisionNumber,
                            .first_parent = parent(info.parent.first),
                            .second_parent = parent(info.parent.second)};
    std::lock_guard held(lock_);
    entries_.push_back(std::move(entry));
  } else if (event.kind == kRevisionInfoDeltaKind) {
    const auto& delta = *static_cast<const ri::MurvRevisionInfoDeltaEventData*>(record);
    RevisionDeltaEntry entry{.action = delta_action_code(delta.action),
                             .path = std::string(ri::detail::text_view(delta.path)),
                             .from_path = std::string(ri::detail::text_view(delta.fromPath)),
                             .merge_mark = delta.flagMerged != 0 ? "(M)" : "",
                             .note = std::nullopt};
    std::lock_guard held(lock_);
    // A delta before any revision belongs to nothing shown.
    if (entries_.empty()) return;
    auto& deltas = entries_.back().deltas;
    if (!deltas) deltas.emplace();
    deltas->push_back(std::move(entry));
  }
}

std::vector<RevisionInfoEntry> RevisionInfoCollection::entries() const {
  std::lock_guard held(lock_);
  return entries_;
}

}  // namespace murv::client
