#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-revision/src/records/mutable_records.hpp"
#include "murv-revision/src/records/record_keys.hpp"

namespace murv::revision {

// The entries of a metadata blob, by name: the stored value bytes.
using MetadataEntries = std::map<std::string, std::vector<std::uint8_t>>;

// What recognising an untyped record needs to look at; filled by the repository open, over the
// repository's stores (and its remote when it has one).
class RecordProbe {
 public:
  virtual ~RecordProbe() = default;
  // The entries when `hash` names a metadata blob; none otherwise (or when it cannot be read).
  virtual base::Task<std::optional<MetadataEntries>> metadata_entries(storage::Hash hash) = 0;
  // Whether `hash` names a revision state with a non-zero own address.
  virtual base::Task<bool> is_revision_state(storage::Hash hash) = 0;
  // Whether a non-zero record of this key is held in the local store.
  virtual base::Task<bool> has_local_record(storage::Partition partition, TypedKey key) = 0;
};

// A record whose value names a stored object: branch metadata, repository metadata, a branch
// head, or untyped.
base::Task<MutableKeyType> classify_immutable_record(RecordProbe& probe, const MutableKey& key,
                                                     const MutableValue& value);

// A record whose value names no object: a branch or repository name-to-id record, or untyped.
base::Task<MutableKeyType> classify_plain_record(RecordProbe& probe, const storage::Partition& partition,
                                                 const MutableKey& key, const MutableValue& value);

// Decided from the entries alone; none when no entry tells.
std::optional<MutableKeyType> metadata_kind(const MetadataEntries& entries);

}  // namespace murv::revision
