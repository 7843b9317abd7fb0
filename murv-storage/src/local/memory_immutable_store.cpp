#include "murv-storage/src/local/memory_immutable_store.hpp"

#include <chrono>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"

namespace murv::storage {
namespace {

constexpr std::string_view kLogTarget = "murv_storage::local::immutable_store";

using error_set::AddressNotFound;
using error_set::make_error;
using error_set::PayloadNotFound;
using error_set::Result;

std::uint64_t now_seconds() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

StoreError internal(std::string text) { return error_set::new_internal_error<StoreError>(std::move(text)); }

StoreError address_not_found(const Address& address) {
  return make_error<StoreError>(AddressNotFound{address_bytes(address)});
}

bool same_payload(const std::optional<Bytes>& a, const std::optional<Bytes>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->data() == b->data() && a->size() == b->size();
}

MemoryImmutableStore::Record tombstone() {
  MemoryImmutableStore::Record record;
  record.flags = fragment_flags::kObliterated;
  return record;
}

}  // namespace

std::shared_ptr<MemoryImmutableStore> MemoryImmutableStore::create(MemoryStoreOptions options) {
  return std::shared_ptr<MemoryImmutableStore>(new MemoryImmutableStore(options));
}

MemoryImmutableStore::MemoryImmutableStore(MemoryStoreOptions options) : options_(options) {}

StoreTypeId MemoryImmutableStore::store_type_id() const {
  return {'m', 'u', 'r', 'v', '-', 'm', 'e', 'm', 'o', 'r', 'y', '-', 's', 't', 'o', 'r'};
}

MemoryImmutableStore::Lookup MemoryImmutableStore::lookup_locked(Shard& shard, const Partition& partition,
                                                                 const Address& address) {
  auto& entries = shard.entries;
  Lookup lookup;
  auto found = entries.find(Key{address.hash, partition, address.context});
  if (found != entries.end()) {
    lookup.match = MatchKind::MatchFull;
  } else {
    // A partial match prefers a live entry, so that one tombstone does not hide a held copy.
    auto first_live = [&](auto it, auto same) {
      auto first = it;
      for (; it != entries.end() && same(it->first); ++it) {
        if (!it->second.obliterated()) return it;
      }
      return first != entries.end() && same(first->first) ? first : entries.end();
    };
    found = first_live(entries.lower_bound(Key{address.hash, partition, {}}),
                       [&](const Key& k) { return k.hash == address.hash && k.partition == partition; });
    if (found != entries.end()) {
      lookup.match = MatchKind::MatchPartition;
    } else {
      found = first_live(entries.lower_bound(Key{address.hash, {}, {}}),
                         [&](const Key& k) { return k.hash == address.hash; });
      if (found == entries.end()) return lookup;
      lookup.match = MatchKind::MatchHash;
    }
  }
  lookup.key = found->first;
  if (found->second.obliterated()) {
    lookup.record = tombstone();
    return lookup;
  }
  if (options_.refresh_access_time) found->second.last_access = now_seconds();
  lookup.record = found->second;
  return lookup;
}

bool MemoryImmutableStore::present_for_read(const Lookup& lookup) const {
  return !lookup.record.obliterated() && static_cast<std::uint32_t>(lookup.match) >= parameter_span();
}

Fragment MemoryImmutableStore::answered_header(const Record& record) const {
  std::uint32_t flags = record.flags | (options_.sticky_resolve ? FLAG_STICKY : 0);
  return Fragment{flags, record.size_payload, record.size_content};
}

Task<Result<GetAnswer, StoreError>> MemoryImmutableStore::get(Partition partition, Address address) {
  auto keep = shared_from_this();
  Lookup lookup;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    lookup = lookup_locked(shard, partition, address);
  }
  if (!present_for_read(lookup)) co_return std::unexpected(address_not_found(address));
  Fragment header = answered_header(lookup.record);
  if (!lookup.record.payload) co_return std::unexpected(make_error<StoreError>(PayloadNotFound{address.hash}));
  if (auto checked = check_fragment_payload_length(header, header.size_payload); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = check_fragment_payload_length(header, lookup.record.payload->size()); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  co_return GetAnswer{header, lookup.key.partition, *lookup.record.payload, lookup.match};
}

Task<Result<GetIntoAnswer, StoreError>> MemoryImmutableStore::get_into(Partition partition, Address address,
                                                                      std::span<std::uint8_t> destination) {
  auto keep = shared_from_this();
  Lookup lookup;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    lookup = lookup_locked(shard, partition, address);
  }
  if (!present_for_read(lookup)) co_return std::unexpected(address_not_found(address));
  Fragment header = answered_header(lookup.record);
  if (auto valid = validate_fragment_header(header); !valid) co_return std::unexpected(std::move(valid.error()));
  if (!lookup.record.payload) co_return std::unexpected(make_error<StoreError>(PayloadNotFound{address.hash}));
  const Bytes& payload = *lookup.record.payload;
  if ((header.flags & 0xFF) != 0 || header.size_payload != header.size_content) {
    if (auto checked = check_fragment_payload_length(header, payload.size()); !checked) {
      co_return std::unexpected(std::move(checked.error()));
    }
    co_return GetIntoAnswer{header, payload};
  }
  if (auto fits = check_destination_capacity(header.size_payload, destination.size()); !fits) {
    co_return std::unexpected(std::move(fits.error()));
  }
  if (header.size_payload > 0) std::memcpy(destination.data(), payload.data(), header.size_payload);
  co_return GetIntoAnswer{header, std::nullopt};
}

Task<bool> MemoryImmutableStore::wait_bucket_locks(std::chrono::nanoseconds) {
  // No lock of this store is held across a suspension point.
  co_return true;
}

Task<Result<void, StoreError>> MemoryImmutableStore::resolve(Partition partition, std::span<const Address> addresses,
                                                             std::span<ResolvedAddress> results) {
  auto keep = shared_from_this();
  std::size_t n = std::min(addresses.size(), results.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Address& address = addresses[i];
    Lookup lookup;
    {
      Shard& shard = shard_of(address.hash);
      std::lock_guard lock(shard.mutex);
      lookup = lookup_locked(shard, partition, address);
    }
    ResolvedAddress slot;
    if (!lookup.record.obliterated() && static_cast<std::uint32_t>(lookup.match) >= parameter_count()) {
      slot.match = lookup.match;
      slot.partition = lookup.key.partition;
      slot.context = lookup.key.context;
      slot.local_payload = lookup.record.payload.has_value();
      slot.sticky = (lookup.record.flags & FLAG_STICKY) != 0 || options_.sticky_resolve;
    }
    results[i] = slot;
  }
  co_return Result<void, StoreError>{};
}

Task<Result<MetadataAnswer, StoreError>> MemoryImmutableStore::metadata(Partition partition, Address address) {
  auto keep = shared_from_this();
  Lookup lookup;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    lookup = lookup_locked(shard, partition, address);
  }
  if (!present_for_read(lookup)) co_return MetadataAnswer{};
  Fragment header = answered_header(lookup.record);
  if (lookup.record.payload) header.flags |= FLAG_LOCAL_PAYLOAD;
  co_return MetadataAnswer{header, lookup.key.partition, lookup.match};
}

Task<Result<void, StoreError>> MemoryImmutableStore::put(Partition partition, Address address, Fragment header,
                                                         std::optional<Bytes> payload, bool force) {
  auto keep = shared_from_this();
  Result<void, StoreError> stored;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    stored = put_locked(shard, partition, address, header, std::move(payload), force);
  }
  if (!stored) {
    co_return error_set::forward<StoreError>(std::move(stored),
                                             fmt::format("Failed to store in immutable store for put {}.",
                                                                    hash_text(address.hash)));
  }
  if (options_.verify_write) co_return verify_written(partition, address);
  co_return stored;
}

Result<void, StoreError> MemoryImmutableStore::put_locked(Shard& shard, const Partition& partition,
                                                          const Address& address, Fragment header,
                                                          std::optional<Bytes> payload, bool force) {
  if (header.flags & 0x200000) header.flags &= 0x1F03FF;
  if (payload) {
    if (auto valid = validate_fragment_header(header); !valid) return valid;
    if (payload->size() != header.size_payload) {
      return std::unexpected(internal(fmt::format("fragment payload length mismatch: buffer {} vs size_payload {}",
                                                  payload->size(), header.size_payload)));
    }
  } else if (header.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    return std::unexpected(internal(fmt::format("fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {} on put",
                                                header.size_payload, FRAGMENT_SIZE_THRESHOLD)));
  }

  if (!(force && payload)) {
    Lookup lookup = lookup_locked(shard, partition, address);
    if (lookup.match != MatchKind::MatchNone && lookup.record.size_content != header.size_content) {
      if (!lookup.record.obliterated()) return std::unexpected(internal("Hash collision"));
      MURV_LOG_WARN(kLogTarget, "Overwriting obliterated fragment at {}", address_text(address));
    }
    if (lookup.match == MatchKind::MatchFull) {
      bool payload_missing = !lookup.record.payload && payload;
      bool sticky_requested = (header.flags & FLAG_STICKY) && !(lookup.record.flags & FLAG_STICKY);
      if (!payload_missing && !sticky_requested && !force) return {};
      header.flags |= lookup.record.flags & FLAG_STICKY;
    }
  } else {
    MURV_LOG_DEBUG(kLogTarget, "Force overwrite fragment in local store");
  }

  // Store stage, on the raw entries.
  if (header.size_payload == 0) return std::unexpected(internal("Invalid payload"));
  if (header.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    return std::unexpected(internal(fmt::format("fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {}",
                                                header.size_payload, FRAGMENT_SIZE_THRESHOLD)));
  }
  if (payload && payload->size() != header.size_payload) {
    return std::unexpected(internal(fmt::format("fragment payload length mismatch on store: buffer {} vs size_payload {}",
                                                payload->size(), header.size_payload)));
  }

  auto& entries = shard.entries;
  Key key{address.hash, partition, address.context};
  auto exact = entries.find(key);
  auto same_hash = entries.lower_bound(Key{address.hash, {}, {}});
  Record* existing = nullptr;
  if (exact != entries.end()) {
    existing = &exact->second;
  } else {
    // The record whose payload a new entry of this hash would share: a held one if any.
    for (auto it = same_hash; it != entries.end() && it->first.hash == address.hash; ++it) {
      if (!existing || (!existing->payload && it->second.payload)) existing = &it->second;
    }
  }

  Record record{header.flags, header.size_payload, header.size_content, 0, std::nullopt};
  bool write_payload = true;
  if (existing) {
    if (existing->size_content != record.size_content) {
      if (!existing->obliterated()) {
        return std::unexpected(internal(fmt::format("Hash collision in immutable store for {} size {}, previous entry has size {}",
                                                    hash_text(address.hash), record.size_content, existing->size_content)));
      }
      MURV_LOG_WARN(kLogTarget, "Overwriting obliterated fragment for address: {}", address_text(address));
    }
    if (exact != entries.end()) {
      if ((header.flags ^ existing->flags) & RECORD_FLAG_MASK) {
        existing->flags = (existing->flags & PAYLOAD_FLAG_MASK) | (header.flags & RECORD_FLAG_MASK);
      }
      if ((!force && existing->payload) || !payload) return {};
    }
    if (!(force && payload) && existing->payload) {
      record.size_payload = existing->size_payload;
      record.payload = existing->payload;
      record.flags = (existing->flags & PAYLOAD_FLAG_MASK) | (header.flags & RECORD_FLAG_MASK);
      write_payload = false;
    }
  }
  if (write_payload && payload) record.payload = std::move(payload);
  record.last_access = now_seconds();

  if (exact != entries.end()) {
    exact->second = record;
  } else {
    entries.emplace(key, record);
  }
  if (record.payload) {
    for (auto it = entries.lower_bound(Key{address.hash, {}, {}}); it != entries.end() && it->first.hash == address.hash;
         ++it) {
      Record& neighbour = it->second;
      if (it->first == key || same_payload(neighbour.payload, record.payload)) continue;
      neighbour.size_payload = record.size_payload;
      neighbour.payload = record.payload;
      neighbour.flags = (record.flags & PAYLOAD_FLAG_MASK) | (neighbour.flags & RECORD_FLAG_MASK) | FLAG_LOCAL_PAYLOAD;
    }
  }
  return {};
}

Result<void, StoreError> MemoryImmutableStore::verify_written(const Partition& partition, const Address& address) {
  Lookup lookup;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    lookup = lookup_locked(shard, partition, address);
  }
  if (!lookup.record.payload || lookup.record.obliterated()) return {};
  Fragment header{lookup.record.flags, lookup.record.size_payload, lookup.record.size_content};
  auto hash = fragment_content_hash(header, lookup.record.payload->span());
  if (!hash) {
    MURV_LOG_WARN(kLogTarget, "Store write verify failed: {}", hash.error());
    return std::unexpected(StoreError::from_erased(std::move(hash.error()).erase()));
  }
  if (*hash != address.hash) {
    MURV_LOG_WARN(kLogTarget, "Store write verify failed: Hash verification failed {} != {}", hash_text(*hash),
                  hash_text(address.hash));
    return std::unexpected(internal("Failed to verify written data"));
  }
  return {};
}

Task<Result<void, StoreError>> MemoryImmutableStore::obliterate(Partition partition, Address address,
                                                                std::shared_ptr<ObliterateCounters> counters) {
  auto keep = shared_from_this();
  MURV_LOG_DEBUG(kLogTarget, "Obliterating address {}", address_text(address));
  Lookup lookup;
  {
    Shard& shard = shard_of(address.hash);
    std::lock_guard lock(shard.mutex);
    lookup = lookup_locked(shard, partition, address);
  }
  if (lookup.match != MatchKind::MatchFull) co_return std::unexpected(address_not_found(address));
  if ((lookup.record.flags & fragment_flags::kFragmentList) && lookup.record.payload) {
    MURV_LOG_DEBUG(kLogTarget, "Payload fragmented, obliterating subfragments");
    const Bytes list = *lookup.record.payload;
    for (std::size_t offset = 0; offset + kFragmentListEntrySize <= list.size(); offset += kFragmentListEntrySize) {
      Address entry{read_list_entry(list.data() + offset).hash, address.context};
      auto done = co_await obliterate(partition, entry, counters);
      if (!done) {
        co_return error_set::forward<StoreError>(
            std::move(done), fmt::format("Failed to obliterate immutable {}.", address_text(address)));
      }
    }
  }

  Shard& shard = shard_of(address.hash);
  std::lock_guard lock(shard.mutex);
  auto found = shard.entries.find(Key{address.hash, partition, address.context});
  if (found == shard.entries.end()) co_return std::unexpected(address_not_found(address));
  if (found->second.obliterated()) {
    MURV_LOG_WARN(kLogTarget, "Address {} already obliterated", address_text(address));
    co_return Result<void, StoreError>{};
  }
  bool referenced = false;
  for (auto it = shard.entries.lower_bound(Key{address.hash, {}, {}});
       it != shard.entries.end() && it->first.hash == address.hash; ++it) {
    if (it != found && !it->second.obliterated()) referenced = true;
  }
  if (!referenced && found->second.payload) {
    MURV_LOG_DEBUG(kLogTarget, "Fragment payload has no other references, obliterating from packstore");
    if (counters) counters->payloads_removed.fetch_add(1);
  }
  found->second = tombstone();
  if (counters) counters->obliterated.fetch_add(1);
  co_return Result<void, StoreError>{};
}

Task<Result<std::uint64_t, StoreError>> MemoryImmutableStore::evict(std::uint64_t, bool,
                                                                    std::shared_ptr<MaintenanceProgress>) {
  co_return std::uint64_t{0};
}

Task<Result<std::optional<std::uint64_t>, StoreError>> MemoryImmutableStore::compact(
    std::uint64_t, std::optional<std::uint64_t>, bool, std::shared_ptr<MaintenanceProgress>) {
  co_return std::optional<std::uint64_t>{};
}

Task<std::optional<std::uint64_t>> MemoryImmutableStore::compaction_resume_point() {
  co_return std::nullopt;
}

Task<void> MemoryImmutableStore::maintenance_barrier(bool) { co_return; }

Task<Result<void, StoreError>> MemoryImmutableStore::flush(bool) { co_return Result<void, StoreError>{}; }

Task<std::uint64_t> MemoryImmutableStore::entry_count() {
  std::uint64_t count = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    count += shard.entries.size();
  }
  co_return count;
}

Task<void> MemoryImmutableStore::verify(bool heal) {
  auto keep = shared_from_this();
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (auto it = shard.entries.begin(); it != shard.entries.end();) {
      const Record& record = it->second;
      bool failed = false;
      if (record.payload && !record.obliterated()) {
        Fragment header{record.flags, record.size_payload, record.size_content};
        auto hash = fragment_content_hash(header, record.payload->span());
        failed = !hash || *hash != it->first.hash;
        if (failed) MURV_LOG_WARN(kLogTarget, "Hash mismatch for {}", hash_text(it->first.hash));
      }
      it = failed && heal ? shard.entries.erase(it) : std::next(it);
    }
  }
  co_return;
}

Task<Result<void, StoreError>> MemoryImmutableStore::copy(Partition source_partition, Address source_address,
                                                          Partition target_partition, Context target_context,
                                                          bool mark_sticky) {
  auto keep = shared_from_this();
  Shard& shard = shard_of(source_address.hash);
  std::lock_guard lock(shard.mutex);
  auto& entries = shard.entries;
  const Record* source = nullptr;
  if (!is_zero(source_address.context)) {
    auto found = entries.find(Key{source_address.hash, source_partition, source_address.context});
    if (found != entries.end() && !found->second.obliterated()) source = &found->second;
  } else {
    for (auto it = entries.lower_bound(Key{source_address.hash, source_partition, {}});
         it != entries.end() && it->first.hash == source_address.hash && it->first.partition == source_partition; ++it) {
      if (it->second.obliterated()) continue;
      if (!source || (!source->payload && it->second.payload)) source = &it->second;
    }
  }
  if (!source) co_return std::unexpected(address_not_found(source_address));

  Record copied = *source;
  Key target{source_address.hash, target_partition, target_context};
  auto existing = entries.find(target);
  std::uint32_t payload_bit = copied.payload ? FLAG_LOCAL_PAYLOAD : 0;
  std::uint32_t sticky_bit = mark_sticky ? FLAG_STICKY : 0;
  if (existing != entries.end()) {
    Record& record = existing->second;
    std::uint32_t flags = (copied.flags & PAYLOAD_FLAG_MASK) | (record.flags & RECORD_FLAG_MASK);
    flags = copied.payload ? (flags | FLAG_LOCAL_PAYLOAD) : (flags & 0x2F03FF);
    flags |= sticky_bit;
    bool unchanged = flags == record.flags && record.size_payload == copied.size_payload &&
                     record.size_content == copied.size_content && same_payload(record.payload, copied.payload);
    if (!unchanged) {
      record = Record{flags, copied.size_payload, copied.size_content, now_seconds(), copied.payload};
    }
  } else {
    std::uint32_t flags = (copied.flags & PAYLOAD_FLAG_MASK) | payload_bit | sticky_bit;
    entries.emplace(target, Record{flags, copied.size_payload, copied.size_content, now_seconds(), copied.payload});
  }
  co_return Result<void, StoreError>{};
}

std::uint64_t MemoryImmutableStore::payload_bytes() const {
  std::set<const std::uint8_t*> seen;
  std::uint64_t total = 0;
  for (const auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [key, record] : shard.entries) {
      if (record.payload && seen.insert(record.payload->data()).second) total += record.payload->size();
    }
  }
  return total;
}

}  // namespace murv::storage
