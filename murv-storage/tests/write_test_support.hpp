#pragma once

// Small real stores and sessions for the write path's tests: the in-memory store, a wrapper
// that counts, delays or fails its calls, and a storage session with a server kept in memory.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/storage_session.hpp"
#include "murv-storage/src/fragment/write_records.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace murv::storage::test_support {

template <typename T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937_64 rng(seed);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  for (; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  return bytes;
}

inline Bytes bytes_of(const std::vector<std::uint8_t>& v) { return Bytes::copy_of(v); }

inline Partition partition_of(std::uint8_t b) {
  Partition p{};
  p.fill(b);
  return p;
}

inline Context context_of(std::uint8_t b) {
  Context c{};
  c.fill(b);
  return c;
}

// Counts the store calls it passes on, and can hold puts at a gate, fail them or answer
// SlowDown.
class InstrumentedStore final : public ImmutableStoreInterface {
 public:
  explicit InstrumentedStore(std::shared_ptr<MemoryImmutableStore> inner = MemoryImmutableStore::create())
      : inner_(std::move(inner)) {}

  std::shared_ptr<MemoryImmutableStore> inner() const { return inner_; }

  std::atomic<int> resolve_calls{0};
  std::atomic<int> get_calls{0};
  std::atomic<int> put_calls{0};
  std::atomic<int> metadata_calls{0};
  std::atomic<int> puts_in_flight{0};
  // Puts that ended, also by being cancelled while they waited.
  std::atomic<int> puts_ended{0};
  std::atomic<int> peak_puts_in_flight{0};
  std::atomic<std::uint64_t> payload_bytes_in_flight{0};
  std::atomic<std::uint64_t> peak_payload_bytes_in_flight{0};

  // Puts fail with this error kind while it is set (for addresses `fail_only` names, or all).
  std::function<std::optional<StoreError>(const Address&, const std::optional<Bytes>&)> fail_put;
  bool fail_resolve = false;
  // Each put waits this long, to let concurrency build up.
  std::chrono::milliseconds put_delay{0};
  // Records, per context, how many of its puts are in flight at once, the most over all.
  std::mutex contexts_mutex;
  std::map<Context, int> contexts_in_flight;
  std::size_t peak_contexts_in_flight = 0;
  std::vector<std::pair<Address, Fragment>> puts;

  StoreTypeId store_type_id() const override { return inner_->store_type_id(); }
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return inner_->parameter(); }
  std::uint32_t parameter_span() const override { return inner_->parameter_span(); }
  std::uint32_t parameter_count() const override { return inner_->parameter_count(); }

  Task<error_set::Result<GetAnswer, StoreError>> get(Partition p, Address a) override {
    ++get_calls;
    return inner_->get(p, a);
  }
  Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition p, Address a,
                                                             std::span<std::uint8_t> d) override {
    return inner_->get_into(p, a, d);
  }
  Task<bool> wait_bucket_locks(std::chrono::nanoseconds t) override { return inner_->wait_bucket_locks(t); }
  Task<error_set::Result<void, StoreError>> resolve(Partition p, std::span<const Address> a,
                                                    std::span<ResolvedAddress> r) override {
    ++resolve_calls;
    if (fail_resolve) {
      return [](StoreError e) -> Task<error_set::Result<void, StoreError>> { co_return std::unexpected(std::move(e)); }(
                                  error_set::internal_error_from_text<StoreError>("lookup failed"));
    }
    return inner_->resolve(p, a, r);
  }
  Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition p, Address a) override {
    ++metadata_calls;
    return inner_->metadata(p, a);
  }
  Task<error_set::Result<void, StoreError>> put(Partition p, Address a, Fragment h, std::optional<Bytes> payload,
                                                bool force) override {
    return put_counted(p, a, h, std::move(payload), force);
  }
  Task<error_set::Result<void, StoreError>> obliterate(Partition p, Address a,
                                                       std::shared_ptr<ObliterateCounters> c) override {
    return inner_->obliterate(p, a, std::move(c));
  }
  Task<error_set::Result<std::uint64_t, StoreError>> evict(std::uint64_t c, bool f,
                                                           std::shared_ptr<MaintenanceProgress> p) override {
    return inner_->evict(c, f, std::move(p));
  }
  Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t s, std::optional<std::uint64_t> r, bool f, std::shared_ptr<MaintenanceProgress> p) override {
    return inner_->compact(s, r, f, std::move(p));
  }
  Task<std::optional<std::uint64_t>> compaction_resume_point() override { return inner_->compaction_resume_point(); }
  Task<void> maintenance_barrier(bool k) override { return inner_->maintenance_barrier(k); }
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  Task<error_set::Result<void, StoreError>> flush(bool s) override { return inner_->flush(s); }
  Task<std::uint64_t> entry_count() override { return inner_->entry_count(); }
  Task<void> verify(bool h) override { return inner_->verify(h); }
  Task<error_set::Result<void, StoreError>> copy(Partition sp, Address sa, Partition tp, Context tc,
                                                 bool m) override {
    return inner_->copy(sp, sa, tp, tc, m);
  }

 private:
  static void raise_peak(std::atomic<std::uint64_t>& peak, std::uint64_t now) {
    std::uint64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }

  Task<error_set::Result<void, StoreError>> put_counted(Partition p, Address a, Fragment h,
                                                        std::optional<Bytes> payload, bool force) {
    ++put_calls;
    struct Ended {
      std::atomic<int>& count;
      ~Ended() { ++count; }
    } ended{puts_ended};
    std::uint64_t bytes = payload ? payload->size() : 0;
    int now = ++puts_in_flight;
    int peak = peak_puts_in_flight.load();
    while (now > peak && !peak_puts_in_flight.compare_exchange_weak(peak, now)) {
    }
    raise_peak(peak_payload_bytes_in_flight, payload_bytes_in_flight += bytes);
    {
      std::lock_guard lock(contexts_mutex);
      ++contexts_in_flight[a.context];
      peak_contexts_in_flight = std::max(peak_contexts_in_flight, contexts_in_flight.size());
      puts.emplace_back(a, h);
    }
    if (put_delay.count() > 0) co_await base::sleep_for(put_delay);
    std::optional<StoreError> failure = fail_put ? fail_put(a, payload) : std::nullopt;
    error_set::Result<void, StoreError> result;
    if (failure) {
      result = std::unexpected(std::move(*failure));
    } else {
      result = co_await inner_->put(p, a, h, std::move(payload), force);
    }
    {
      std::lock_guard lock(contexts_mutex);
      if (--contexts_in_flight[a.context] == 0) contexts_in_flight.erase(a.context);
    }
    payload_bytes_in_flight -= bytes;
    --puts_in_flight;
    co_return result;
  }

  std::shared_ptr<MemoryImmutableStore> inner_;
};

// A remote kept in memory: which addresses it holds per partition, and every call made.
class FakeSession final : public StorageSession {
 public:
  explicit FakeSession(Partition partition) : partition_(partition) {}

  std::mutex mutex;
  std::set<std::pair<Partition, Address>> held;
  std::map<Hash, Address> resolved_keys;
  int copy_calls = 0;
  int put_calls = 0;
  int put_resolved_calls = 0;
  bool refuse_copy = false;
  bool refuse_partition = false;
  // Uploads fail with this error while set.
  std::function<std::optional<RemoteError>()> fail_put;

  Partition partition() const override { return partition_; }

  base::Task<error_set::Result<void, RemoteError>> check_partition(Partition) override {
    if (refuse_partition) co_return std::unexpected(error_set::make_error<RemoteError>(error_set::NotAuthorized{}));
    co_return error_set::Result<void, RemoteError>{};
  }

  base::Task<error_set::Result<void, RemoteError>> copy(Partition source_partition, Address source,
                                                       Context destination) override {
    std::lock_guard lock(mutex);
    ++copy_calls;
    if (refuse_copy || !held.count({source_partition, source})) {
      co_return std::unexpected(error_set::make_error<RemoteError>(error_set::NotFound{}));
    }
    held.insert({partition_, Address{source.hash, destination}});
    co_return error_set::Result<void, RemoteError>{};
  }

  base::Task<error_set::Result<void, RemoteError>> put(Address address, Fragment, Bytes) override {
    return upload(address, std::nullopt);
  }

  base::Task<error_set::Result<void, RemoteError>> put_resolved(Hash key, Address address, Fragment,
                                                               Bytes) override {
    return upload(address, key);
  }

  std::map<std::pair<Partition, MutableKey>, MutableValue> mutable_records;
  int store_mutable_calls = 0;

  base::Task<error_set::Result<void, RemoteError>> store_mutable(Partition partition, MutableKey key,
                                                                MutableValue value, MutableKeyType) override {
    std::lock_guard lock(mutex);
    ++store_mutable_calls;
    mutable_records[{partition, key}] = value;
    co_return error_set::Result<void, RemoteError>{};
  }

 private:
  base::Task<error_set::Result<void, RemoteError>> upload(Address address, std::optional<Hash> key) {
    std::lock_guard lock(mutex);
    ++(key ? put_resolved_calls : put_calls);
    if (fail_put) {
      if (auto failure = fail_put()) co_return std::unexpected(std::move(*failure));
    }
    held.insert({partition_, address});
    if (key) resolved_keys[*key] = address;
    co_return error_set::Result<void, RemoteError>{};
  }

  Partition partition_;
};

inline WriteTarget target_of(std::shared_ptr<ImmutableStoreInterface> store, Context context = {},
                             Partition partition = partition_of(7)) {
  WriteTarget target;
  target.store = std::move(store);
  target.partition = partition;
  target.context = context;
  target.counts = std::make_shared<FragmentWriteCounts>();
  return target;
}

}  // namespace murv::storage::test_support
