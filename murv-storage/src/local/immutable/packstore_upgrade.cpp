#include "murv-storage/src/local/immutable/packstore_upgrade.hpp"

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/payload_check.hpp"

namespace murv::storage {

namespace {

// Reads a payload and checks it against the hash; the failure text otherwise.
Task<std::expected<Bytes, std::string>> read_checked(Packstore& packstore, const ImmutableData& d, const Hash& hash) {
  auto bytes = co_await packstore.read(d.pack_file, d.pack_offset, d.size_payload);
  if (!bytes) co_return std::unexpected(bytes.error().message());
  auto checked = check_payload_hash(d, bytes->span(), hash);
  if (!checked) co_return std::unexpected(checked.error().message());
  co_return std::move(*bytes);
}

}  // namespace

Task<UpgradeOutcome> upgrade_bucket_packstore(std::shared_ptr<ImmutableStore> store, std::shared_ptr<Packstore> old,
                                              std::uint32_t g, std::uint32_t b) {
  UpgradeOutcome outcome;
  IndexGroup& group = store->group(g);
  std::shared_ptr<IndexBucket> bucket = group.bucket(b);
  auto guard = co_await bucket->lock.write();
  BucketTables& tables = bucket->tables;
  std::vector<std::uint32_t> positions = growvec_to_vec(tables.order);
  std::optional<std::pair<Hash, ImmutableData>> remembered;
  for (std::uint32_t p : positions) {
    if (p >= growvec_len(tables.records)) continue;
    ImmutableStoreEntry& entry = growvec_get_mut(tables.records, p);
    ImmutableData& d = entry.data;
    if (d.pack_file == 0 || is_obliterated(d)) continue;
    if (remembered && remembered->first == entry.address.hash) {
      const ImmutableData& from = remembered->second;
      d.pack_offset = from.pack_offset;
      d.pack_file = from.pack_file;
      d.size_payload = from.size_payload;
      d.flags = moved_payload_flags(from.flags, d.flags, from.pack_file);
      continue;
    }
    remembered.reset();
    if (d.size_payload == 0) {
      // Nothing to move: an empty payload is no payload.
      d.pack_file = 0;
      d.pack_offset = 0;
      d.flags &= ~FLAG_LOCAL_PAYLOAD;
      continue;
    }
    auto payload = co_await read_checked(*old, d, entry.address.hash);
    if (!payload) {
      // An earlier, interrupted upgrade may have moved it already.
      if (co_await read_checked(*group.packstore, d, entry.address.hash)) {
        outcome.in_place += 1;
        remembered.emplace(entry.address.hash, d);
        continue;
      }
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to read payload from old packstore in upgrade: {}", payload.error());
      outcome.failed += 1;
      continue;
    }
    auto stored = co_await group.packstore->store(*payload);
    if (!stored) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to write payload to group packstore in upgrade: {}",
                    stored.error().message());
      outcome.failed += 1;
      continue;
    }
    ImmutableData moved = d;
    moved.pack_file = stored->pack_file;
    moved.pack_offset = stored->pack_offset;
    // The old copy may only go once the new one reads back intact.
    if (auto back = co_await read_checked(*group.packstore, moved, entry.address.hash); !back) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to write payload to group packstore in upgrade: {}", back.error());
      outcome.failed += 1;
      continue;
    }
    d.pack_file = moved.pack_file;
    d.pack_offset = moved.pack_offset;
    outcome.moved += 1;
    remembered.emplace(entry.address.hash, d);
  }
  if (outcome.moved == 0 && outcome.failed == 0 && outcome.in_place != 0) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Ignore upgrade of packstore for bucket {} {}, already upgraded", g, b);
  }
  group.mark_dirty(b);
  co_return outcome;
}

}  // namespace murv::storage
