#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::storage {

struct MemoryStoreOptions {
  // The presence strictness p of reads.
  std::uint8_t parameter = 0;
  // Every entry counts as durable on the remote.
  bool sticky_resolve = false;
  // Read back and check every payload that a put writes.
  bool verify_write = false;
  // A lookup stores the current time in the record's last_access.
  bool refresh_access_time = false;
};

// An immutable store kept only in memory: the index records and the payloads, which it keeps
// by reference instead of copying them into pack files. It follows the put, read, copy and
// obliterate rules of the on-disk store; with nothing on disk there is nothing to evict,
// compact or flush.
class MemoryImmutableStore final : public ImmutableStoreInterface,
                                   public std::enable_shared_from_this<MemoryImmutableStore> {
 public:
  static std::shared_ptr<MemoryImmutableStore> create(MemoryStoreOptions options = {});

  StoreTypeId store_type_id() const override;
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return options_.parameter; }
  std::uint32_t parameter_span() const override { return 2u * options_.parameter + 1; }
  std::uint32_t parameter_count() const override { return options_.parameter + 1u; }

  Task<error_set::Result<GetAnswer, StoreError>> get(Partition partition, Address address) override;
  Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition partition, Address address,
                                                             std::span<std::uint8_t> destination) override;
  Task<bool> wait_bucket_locks(std::chrono::nanoseconds timeout) override;
  Task<error_set::Result<void, StoreError>> resolve(Partition partition, std::span<const Address> addresses,
                                                    std::span<ResolvedAddress> results) override;
  Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition partition, Address address) override;
  Task<error_set::Result<void, StoreError>> put(Partition partition, Address address, Fragment header,
                                                std::optional<Bytes> payload, bool force) override;
  Task<error_set::Result<void, StoreError>> obliterate(Partition partition, Address address,
                                                       std::shared_ptr<ObliterateCounters> counters) override;
  Task<error_set::Result<std::uint64_t, StoreError>> evict(std::uint64_t capacity, bool flag,
                                                           std::shared_ptr<MaintenanceProgress> progress) override;
  Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
      std::shared_ptr<MaintenanceProgress> progress) override;
  Task<std::optional<std::uint64_t>> compaction_resume_point() override;
  Task<void> maintenance_barrier(bool keep_paused) override;
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  Task<error_set::Result<void, StoreError>> flush(bool sync) override;
  Task<std::uint64_t> entry_count() override;
  Task<void> verify(bool heal) override;
  Task<error_set::Result<void, StoreError>> copy(Partition source_partition, Address source_address,
                                                 Partition target_partition, Context target_context,
                                                 bool mark_sticky) override;

  // The payload bytes the store holds, shared entries counted once.
  std::uint64_t payload_bytes() const;

  struct Record {
    std::uint32_t flags = 0;
    std::uint32_t size_payload = 0;
    std::uint64_t size_content = 0;
    std::uint64_t last_access = 0;
    std::optional<Bytes> payload;  // held locally when present

    bool obliterated() const { return (flags & fragment_flags::kObliterated) != 0; }
  };

  // Index order: hash, then partition, then context.
  struct Key {
    Hash hash{};
    Partition partition{};
    Context context{};
    auto operator<=>(const Key&) const = default;
  };

 private:
  explicit MemoryImmutableStore(MemoryStoreOptions options);

  struct Shard {
    mutable std::mutex mutex;
    std::map<Key, Record> entries;
  };

  struct Lookup {
    MatchKind match = MatchKind::MatchNone;
    Key key;  // of the entry that answered
    Record record;
  };

  Shard& shard_of(const Hash& hash) { return shards_[hash[0]]; }
  Lookup lookup_locked(Shard& shard, const Partition& partition, const Address& address);
  error_set::Result<void, StoreError> put_locked(Shard& shard, const Partition& partition, const Address& address,
                                                 Fragment header, std::optional<Bytes> payload, bool force);
  error_set::Result<void, StoreError> verify_written(const Partition& partition, const Address& address);
  bool present_for_read(const Lookup& lookup) const;
  Fragment answered_header(const Record& record) const;

  MemoryStoreOptions options_;
  std::array<Shard, 256> shards_;
};

}  // namespace murv::storage
