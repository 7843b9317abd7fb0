// Integrity checks: every payload read back and compared with the hash of its
// address. verify() reports and, with heal, drops the records whose payload
// is proven bad; verify_group_integrity() stops at the first bad payload.
#include <fmt/ranges.h>

#include <set>
#include <vector>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/bucket_load.hpp"
#include "murv-storage/src/local/immutable/verify_fragment.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

bool is_compressed_record(const ImmutableData& d) { return (d.flags & 0xFE) != 0; }

std::vector<std::uint8_t> first_64(const Bytes& bytes) {
  std::size_t n = std::min<std::size_t>(64, bytes.size());
  return std::vector<std::uint8_t>(bytes.data(), bytes.data() + n);
}

struct VerifyFailure {
  Hash hash{};
  std::uint32_t group = 0;
  std::uint32_t bucket = 0;
  ImmutableData data;
  bool proven = false;  // the payload was read and found bad (not merely unreadable)
};

enum class PayloadVerdict { Good, Unreadable, Bad };

// Reads one payload and checks it, logging what is wrong.
Task<PayloadVerdict> check_one(Packstore& packstore, std::uint32_t g, std::uint32_t b, const ImmutableStoreEntry& e) {
  const ImmutableData& d = e.data;
  auto read = co_await packstore.read(d.pack_file, d.pack_offset, d.size_payload);
  if (!read) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Failed to load data for verification: packfile {} offset {} payload size {}",
                  d.pack_file, d.pack_offset, d.size_payload);
    co_return PayloadVerdict::Unreadable;
  }
  if (is_compressed_record(d)) {
    auto decoded = decompress_fragment(Fragment{d.flags, d.size_payload, d.size_content}, read->span());
    if (!decoded) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                    "Failed decompress payload data: group {} bucket {} payload size {} content size {} packfile {} "
                    "offset {} size {}: {}",
                    g, b, d.size_payload, d.size_content, d.pack_file, d.pack_offset, d.size_payload,
                    decoded.error().message());
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "First 64 bytes {}", first_64(*read));
      co_return PayloadVerdict::Bad;
    }
    if (decoded->content.size() != d.size_content) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                    "Decompressed data failed data size validation: group {} bucket {} payload size {} content size "
                    "{} packfile {} offset {} size {} decompressed size {}",
                    g, b, d.size_payload, d.size_content, d.pack_file, d.pack_offset, d.size_payload,
                    decoded->content.size());
      co_return PayloadVerdict::Bad;
    }
    if (blake3_hash(decoded->content.span()) != e.address.hash) {
      MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                    "Decompressed data failed hash validation: group {} bucket {} payload size {} content size {} "
                    "packfile {} offset {} size {}",
                    g, b, d.size_payload, d.size_content, d.pack_file, d.pack_offset, d.size_payload);
      co_return PayloadVerdict::Bad;
    }
    co_return PayloadVerdict::Good;
  }
  if (blake3_hash(read->span()) != e.address.hash) {
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                  "Raw data failed hash validation: group {} bucket {} payload size {} content size {} packfile {} "
                  "offset {} size {}",
                  g, b, d.size_payload, d.size_content, d.pack_file, d.pack_offset, d.size_payload);
    MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "First 64 bytes {}", first_64(*read));
    co_return PayloadVerdict::Bad;
  }
  co_return PayloadVerdict::Good;
}

bool ranges_meet(const ImmutableData& a, const ImmutableData& b) {
  // 64-bit sums: offsets near 4 GiB must not wrap.
  return a.pack_file == b.pack_file && std::uint64_t{a.pack_offset} < std::uint64_t{b.pack_offset} + b.size_payload &&
         std::uint64_t{b.pack_offset} < std::uint64_t{a.pack_offset} + a.size_payload;
}

}  // namespace

Task<void> ImmutableStore::verify(bool heal) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  auto maintenance_permit = co_await maintenance_mutex.acquire();
  auto compaction_permit = co_await compaction_mutex.acquire();
  (void)co_await self->load_all_buckets();
  std::uint32_t total = 0;
  std::uint32_t verified = 0;
  std::vector<VerifyFailure> failures;
  for (std::uint32_t g = 0; g < 256; ++g) {
    IndexGroup& group = self->group(g);
    const std::uint64_t level = group.level.load();
    for (std::uint32_t b = 0; b < level; ++b) {
      std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
      if (!bucket) continue;
      auto guard = co_await bucket->lock.read();
      const std::size_t n = growvec_len(bucket->tables.records);
      for (std::size_t i = 0; i < n; ++i) {
        ImmutableStoreEntry e = growvec_get(bucket->tables.records, i);
        total += 1;
        if (e.data.pack_file == 0) continue;
        PayloadVerdict verdict = co_await check_one(*group.packstore, g, b, e);
        if (verdict == PayloadVerdict::Good) {
          verified += 1;
        } else {
          failures.push_back(VerifyFailure{e.address.hash, g, b, e.data, verdict == PayloadVerdict::Bad});
        }
      }
    }
  }
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Verified {} fragments with payloads of {} total fragments", verified, total);
  bool healed = false;
  if (!failures.empty()) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "{} invalid fragments", failures.size());
    for (const VerifyFailure& f : failures) {
      IndexGroup& group = self->group(f.group);
      const std::uint64_t level = group.level.load();
      for (std::uint32_t b2 = 0; b2 < level; ++b2) {
        std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b2);
        if (!bucket) continue;
        auto guard = co_await bucket->lock.read();
        const std::size_t n = growvec_len(bucket->tables.records);
        for (std::size_t i = 0; i < n; ++i) {
          const ImmutableStoreEntry& e = growvec_get(bucket->tables.records, i);
          if (b2 == f.bucket && e.address.hash == f.hash && e.data.pack_file == f.data.pack_file &&
              e.data.pack_offset == f.data.pack_offset) {
            continue;
          }
          if (ranges_meet(e.data, f.data)) {
            MURV_LOG_WARN(IMMUTABLE_LOG_TARGET,
                          "Data overlap, failing data {} overlaps with data {} in group {} bucket {} entry {}",
                          debug_text(f.data), debug_text(e.data), f.group, b2, i);
          }
        }
      }
      // Only a payload that was read and found bad is dropped: a read that
      // failed may succeed later, and the record is the only way back to it.
      if (heal && f.proven) {
        std::shared_ptr<IndexBucket> bucket = group.existing_bucket(f.bucket);
        if (!bucket) continue;
        auto guard = co_await bucket->lock.write();
        retain_entries(bucket->tables, [&](const ImmutableStoreEntry& e) {
          return !(e.address.hash == f.hash && e.data.pack_file == f.data.pack_file &&
                   e.data.pack_offset == f.data.pack_offset);
        });
        group.mark_dirty(f.bucket);
        healed = true;
      }
    }
  }
  if (heal && healed) {
    maintenance_permit = {};
    compaction_permit = {};
    (void)co_await self->flush(false);
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Store healing complete");
  }
  MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Store verification complete");
}

Task<Result<void, StoreError>> ImmutableStore::verify_group_integrity(std::uint32_t g,
                                                                      std::optional<std::uint32_t> only_bucket) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  IndexGroup& group = self->group(g);
  const std::uint32_t first = only_bucket ? *only_bucket : 0;
  const std::uint32_t last = only_bucket ? *only_bucket + 1 : 256;
  std::uint64_t bytes_loaded = 0;
  std::uint64_t bytes_hashed = 0;
  for (std::uint32_t b = first; b < last; ++b) {
    std::shared_ptr<IndexBucket> bucket = group.existing_bucket(b);
    if (!bucket) continue;
    std::vector<std::uint32_t> positions;
    std::vector<ImmutableStoreEntry> entries;
    {
      auto guard = co_await bucket->lock.read();
      positions = growvec_to_vec(bucket->tables.order);
      entries = growvec_to_vec(bucket->tables.records);
    }
    Hash last_hash{};
    std::uint32_t last_file = 0;
    std::uint32_t last_offset = 0;
    for (std::uint32_t p : positions) {
      if (p >= entries.size()) continue;
      const ImmutableStoreEntry& e = entries[p];
      if (e.address.hash == last_hash && e.data.pack_file == last_file) {
        if (e.data.pack_offset == last_offset) continue;
        MURV_LOG_WARN(IMMUTABLE_LOG_TARGET, "Group {} bucket {} entry {} does not match last hash {} packfile {} offset {}",
                      g, b, debug_text(e), hash_text(last_hash), last_file, last_offset);
      }
      if (e.data.pack_file == 0) continue;
      last_hash = e.address.hash;
      last_file = e.data.pack_file;
      last_offset = e.data.pack_offset;
      auto read = co_await group.packstore->read(e.data.pack_file, e.data.pack_offset, e.data.size_payload);
      if (!read) {
        MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Group {} bucket {} entry {} failed to load: {}", g, b, debug_text(e),
                       read.error().message());
        co_return error_set::detail::forward_failure(std::move(read).error(), std::source_location::current(),
                                                     "Integrity verification failed: unable to load payload");
      }
      bytes_loaded += read->size();
      if (is_compressed_record(e.data)) {
        auto decoded = decompress_fragment(Fragment{e.data.flags, e.data.size_payload, e.data.size_content}, read->span());
        if (!decoded) {
          MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Group {} bucket {} entry {} failed to decompress: {}", g, b,
                         debug_text(e), decoded.error().message());
          co_return error_set::detail::forward_failure(std::move(decoded).error(), std::source_location::current(),
                                                       "Integrity verification failed: payload decompression error");
        }
        bytes_hashed += decoded->content.size();
        Hash got = blake3_hash(decoded->content.span());
        if (got != e.address.hash) {
          MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Group {} bucket {} entry {} failed to verify decompressed payload, got {}",
                         g, b, debug_text(e), hash_text(got));
          co_return std::unexpected(error_set::internal_error_from_text<StoreError>(
              "Integrity verification failed: decompressed payload hash mismatch"));
        }
      } else {
        bytes_hashed += read->size();
        Hash got = blake3_hash(read->span());
        if (got != e.address.hash) {
          MURV_LOG_ERROR(IMMUTABLE_LOG_TARGET, "Group {} bucket {} entry {} failed to verify uncompressed payload, got {}",
                         g, b, debug_text(e), hash_text(got));
          co_return std::unexpected(error_set::internal_error_from_text<StoreError>(
              "Integrity verification failed: uncompressed payload hash mismatch"));
        }
      }
    }
  }
  if (only_bucket) {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET,
                   "Group {} bucket {} immutable store integrity verified, {} bytes loaded, {} bytes hashed", g,
                   *only_bucket, bytes_loaded, bytes_hashed);
  } else {
    MURV_LOG_DEBUG(IMMUTABLE_LOG_TARGET, "Group {} immutable store integrity verified, {} bytes loaded, {} bytes hashed",
                   g, bytes_loaded, bytes_hashed);
  }
  co_return Result<void, StoreError>{};
}

}  // namespace murv::storage
