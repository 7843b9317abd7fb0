#include "murv-storage/src/local/immutable/verify_fragment.hpp"

#include <algorithm>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {
bool same_location(const ImmutableData& a, const ImmutableData& b) {
  return a.pack_file == b.pack_file && a.pack_offset == b.pack_offset;
}
}  // namespace

Task<Result<FragmentVerifyReport, StoreError>> verify_local_fragment(std::shared_ptr<ImmutableStore> store,
                                                                    Address address, Partition partition,
                                                                    SearchDepth depth, bool heal) {
  if (!store->disk_root()) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Cannot verify fragment, no path to store");
    co_return std::unexpected(
        error_set::internal_error_from_text<StoreError>("Cannot verify fragment: no path to store"));
  }
  FragmentVerifyReport report;
  std::vector<ImmutableData> distinct;
  std::uint32_t bucket_number = 0;
  {
    MURV_CO_TRY(ReadLockedBucket locked, co_await read_lock_bucket(store, address.hash),
                "Failed to deserialize store data.");
    const BucketTables& tables = locked.bucket->tables;
    BucketSearch found = search(tables, partition, address, depth);
    if (found.kind < static_cast<MatchKind>(depth)) {
      co_return std::unexpected(
          error_set::make_error<StoreError>(error_set::AddressNotFound{address_bytes(address)}));
    }
    auto add = [&](std::size_t p) {
      std::uint32_t number = growvec_get(tables.order, p);
      const ImmutableStoreEntry& e = growvec_get(tables.records, number);
      report.matches.push_back(FragmentMatch{p, number, e});
      if (std::find(distinct.begin(), distinct.end(), e.data) == distinct.end()) distinct.push_back(e.data);
    };
    add(found.found);
    if (depth == SearchDepth::Hash) for_each_same_hash(tables, found.found, address.hash, add);
    bucket_number = locked.number;
    report.group = address.hash[0];
    report.bucket = locked.number;
    report.index_path = bucket_file_path(*store->disk_root(), address.hash[0], locked.number).string();
    report.entry_count = bucket_entry_count(tables);
    report.packfile_entry_count = distinct.size();
  }

  IndexGroup& group = store->group(address.hash[0]);
  std::vector<ImmutableData> bad;
  for (const ImmutableData& d : distinct) {
    if (is_obliterated(d)) continue;
    if (d.pack_file == 0) {
      // A record marked durable on the remote holds no local payload by
      // design; it is healthy.
      if ((d.flags & FLAG_STICKY) == 0) report.error = "no payload stored";
      continue;
    }
    MURV_CO_TRY(Bytes payload, co_await group.packstore->read(d.pack_file, d.pack_offset, d.size_payload),
                "Failed to load payload from local storage.");
    Hash got;
    if ((d.flags & 0xFE) != 0) {
      auto decoded = decompress_fragment(Fragment{d.flags, d.size_payload, d.size_content}, payload.span());
      if (!decoded) {
        MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to decompress payload for data {}: {}", debug_text(d),
                      decoded.error().message());
        report.error = "payload decompression failed";
        bad.push_back(d);
        continue;
      }
      got = blake3_hash(decoded->content.span());
    } else {
      got = blake3_hash(payload.span());
    }
    if (got != address.hash) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                    "Loaded {} bytes from packstore from packfile {} at offset {} with length {}, but the actual hash "
                    "({}) did not match the expected value",
                    payload.size(), d.pack_file, d.pack_offset, d.size_payload, hash_text(got));
      report.error = fmt::format("hash mismatch: expected {}, got {}", hash_text(address.hash), hash_text(got));
      bad.push_back(d);
    }
  }
  // Only associations whose payload was read and proven bad are dropped.
  if (heal && !bad.empty()) {
    std::size_t dropped = 0;
    {
      MURV_CO_TRY(WriteLockedBucket locked, co_await write_lock_bucket(store, address.hash),
                  "Failed to deserialize store data.");
      dropped = retain_entries(locked.bucket->tables, [&](const ImmutableStoreEntry& e) {
        if (e.address.hash != address.hash || is_obliterated(e.data) || e.data.pack_file == 0) return true;
        return std::none_of(bad.begin(), bad.end(), [&](const ImmutableData& b) { return same_location(b, e.data); });
      });
      bucket_number = locked.number;
      locked.group->mark_dirty(bucket_number);
    }
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Verify dropped {} unserviceable association(s) for {}, across every partition that held one. The "
                  "payload has to be stored again",
                  dropped, hash_text(address.hash));
    (void)co_await store->flush(false);
  }
  co_return report;
}

}  // namespace murv::storage
