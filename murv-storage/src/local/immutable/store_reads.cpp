// The reads: get, get_into, resolve, metadata, wait_bucket_locks and
// entry_count. Payloads are handed out exactly as stored, neither decompressed
// nor hashed: the read path that decodes them makes the one check.
#include <algorithm>
#include <chrono>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage {

using error_set::Result;

namespace {

bool present_for_reads(const ImmutableStore& store, const LookupAnswer& found) {
  return !is_obliterated(found.data) &&
         static_cast<std::uint32_t>(found.match) >= store.parameter_span();
}

Fragment answered_header(const ImmutableStore& store, const ImmutableData& data) {
  std::uint32_t flags = data.flags | (store.options().sticky_resolve ? FLAG_STICKY : 0);
  return Fragment{flags, data.size_payload, data.size_content};
}

template <class S>
S address_not_found(const Address& address, std::source_location where = std::source_location::current()) {
  return error_set::make_error<S>(error_set::AddressNotFound{address_bytes(address)}, where);
}

template <class S>
S payload_not_found(const Address& address, std::source_location where = std::source_location::current()) {
  return error_set::make_error<S>(error_set::PayloadNotFound{address.hash}, where);
}

}  // namespace

Task<Result<GetAnswer, StoreError>> ImmutableStore::get(Partition partition, Address address) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(self, partition, address),
              "Failed to query immutable store for get {}.", address_text(address));
  if (!present_for_reads(*self, found)) co_return std::unexpected(address_not_found<StoreError>(address));
  Fragment header = answered_header(*self, found.data);
  if (found.data.pack_file == 0) co_return std::unexpected(payload_not_found<StoreError>(address));
  MURV_CO_TRY_VOID(check_fragment_payload_length(header, header.size_payload));
  MURV_CO_TRY(Bytes bytes, co_await load_payload(self, found.group, found.data),
              "Failed to load payload from local storage.");
  MURV_CO_TRY_VOID(check_fragment_payload_length(header, bytes.size()));
  co_return GetAnswer{header, found.partition, std::move(bytes), found.match};
}

Task<Result<GetIntoAnswer, StoreError>> ImmutableStore::get_into(Partition partition, Address address,
                                                                std::span<std::uint8_t> destination) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(self, partition, address),
              "Failed to query immutable store for get_into {}.", address_text(address));
  if (!present_for_reads(*self, found)) co_return std::unexpected(address_not_found<StoreError>(address));
  Fragment header = answered_header(*self, found.data);
  MURV_CO_TRY_VOID(validate_fragment_header(header));
  if (found.data.pack_file == 0) co_return std::unexpected(payload_not_found<StoreError>(address));
  if ((header.flags & 0xFF) != 0 || header.size_payload != header.size_content) {
    MURV_CO_TRY(Bytes bytes, co_await load_payload(self, found.group, found.data),
                "Failed to load payload from local storage.");
    MURV_CO_TRY_VOID(check_fragment_payload_length(header, bytes.size()));
    co_return GetIntoAnswer{header, std::move(bytes)};
  }
  MURV_CO_TRY_VOID(check_destination_capacity(header.size_payload, destination.size()));
  MURV_CO_TRY_VOID(co_await self->group(found.group)
                       .packstore->read_into(found.data.pack_file, found.data.pack_offset, found.data.size_payload,
                                             destination),
                   "Failed to load payload into caller buffer from local storage.");
  co_return GetIntoAnswer{header, std::nullopt};
}

Task<Result<void, StoreError>> ImmutableStore::resolve(Partition partition, std::span<const Address> addresses,
                                                       std::span<ResolvedAddress> results) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  const std::size_t n = std::min(addresses.size(), results.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Address address = addresses[i];
    MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(self, partition, address),
                "Failed to resolve immutable store {}.", address_text(address));
    if (is_obliterated(found.data) || static_cast<std::uint32_t>(found.match) < parameter_count()) {
      results[i] = ResolvedAddress{};
      continue;
    }
    results[i] = ResolvedAddress{found.match, found.partition, found.context, found.data.pack_file != 0,
                                 (found.data.flags & FLAG_STICKY) != 0 || options().sticky_resolve};
  }
  co_return Result<void, StoreError>{};
}

Task<Result<MetadataAnswer, StoreError>> ImmutableStore::metadata(Partition partition, Address address) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  MURV_CO_TRY(LookupAnswer found, co_await lookup_entry(self, partition, address),
              "Failed to read immutable store metadata {}.", address_text(address));
  if (!present_for_reads(*self, found)) co_return MetadataAnswer{};
  Fragment header = answered_header(*self, found.data);
  if (found.data.pack_file != 0) header.flags |= FLAG_LOCAL_PAYLOAD;
  co_return MetadataAnswer{header, found.partition, found.match};
}

namespace {
// Whether every bucket of the group could be taken for reading within the
// timeout, each bucket getting the full timeout.
Task<bool> wait_group_locks(std::shared_ptr<ImmutableStore> store, std::uint32_t g,
                            std::chrono::nanoseconds timeout) {
  IndexGroup& group = store->group(g);
  const std::uint64_t level = group.level.load();
  for (std::uint32_t b = 0; b < level; ++b) {
    std::shared_ptr<IndexBucket> bucket = group.bucket(b);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto guard = bucket->lock.try_read()) break;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) co_return false;
      co_await base::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                             std::chrono::milliseconds(1)));
    }
  }
  co_return true;
}
}  // namespace

Task<bool> ImmutableStore::wait_bucket_locks(std::chrono::nanoseconds timeout) {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  base::JoinSet<bool> tasks;
  for (std::uint32_t g = 0; g < 256; ++g) tasks.spawn(wait_group_locks(self, g, timeout));
  while (auto done = co_await tasks.join_next()) {
    if (!*done || !**done) co_return false;  // dropping the set cancels the rest
  }
  co_return true;
}

Task<std::uint64_t> ImmutableStore::entry_count() {
  std::shared_ptr<ImmutableStore> self = shared_from_this();
  std::uint64_t total = 0;
  for (std::uint32_t g = 0; g < 256; ++g) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::shared_ptr<IndexBucket> bucket = self->group(g).existing_bucket(b);
      if (!bucket) continue;
      auto guard = co_await bucket->lock.read();
      total += bucket_entry_count(bucket->tables);
    }
  }
  co_return total;
}

}  // namespace murv::storage
