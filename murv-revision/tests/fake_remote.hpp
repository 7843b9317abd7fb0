#pragma once

// An in-process remote that speaks the engine's remote seam, and a local store that counts what
// the engine asks of it.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::revision::testing {

struct RemoteObjects {
  std::mutex mutex;
  std::map<Address, storage::FetchedFragment> fragments;
  std::atomic<std::uint64_t> gets{0};
  std::atomic<std::uint64_t> in_flight{0};
  std::atomic<std::uint64_t> most_in_flight{0};
  std::atomic<int> puts{0};
  std::atomic<int> slow_down_puts{0};  // the next puts answered with SlowDown
  std::atomic<bool> disconnect_puts{false};
  std::set<Hash> copyable;  // hashes the server holds under another context

  void add(Address address, storage::Fragment header, storage::Bytes payload) {
    std::lock_guard lock(mutex);
    fragments[address] = storage::FetchedFragment{header, std::move(payload)};
  }
};

class FakeSession final : public RemoteStorageSession {
 public:
  explicit FakeSession(std::shared_ptr<RemoteObjects> objects) : objects_(std::move(objects)) {}

  base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> get(Address address) override {
    objects_->gets.fetch_add(1);
    const auto now = objects_->in_flight.fetch_add(1) + 1;
    auto most = objects_->most_in_flight.load();
    while (now > most && !objects_->most_in_flight.compare_exchange_weak(most, now)) {
    }
    // Stay unfinished for a while so that many fetches overlap.
    for (int i = 0; i < 3; ++i) co_await base::yield_now();
    objects_->in_flight.fetch_sub(1);
    std::lock_guard lock(objects_->mutex);
    auto found = objects_->fragments.find(address);
    if (found == objects_->fragments.end()) co_return error_set::fail(error_set::AddressNotFound{});
    co_return found->second;
  }
  base::Task<error_set::Result<storage::FetchedFragment, RemoteError>> get_alternate(Address address) override {
    co_return co_await get(address);
  }
  base::Task<error_set::Result<storage::VerifyAnswer, RemoteError>> verify(Address, bool) override {
    co_return storage::VerifyAnswer{};
  }
  base::Task<error_set::Result<storage::ResolvedRemoteFragment, RemoteError>> get_resolved(Hash, storage::Context,
                                                                                          std::uint32_t) override {
    co_return error_set::fail(error_set::NotSupported{"get_resolved"});
  }
  void reset() override {}
  Partition partition() const override { return {}; }
  base::Task<error_set::Result<void, RemoteError>> check_partition(Partition) override { co_return error_set::Result<void, RemoteError>{}; }
  base::Task<error_set::Result<void, RemoteError>> copy(Partition, Address source,
                                                       storage::Context context) override {
    if (!objects_->copyable.contains(source.hash)) co_return error_set::fail(error_set::NotFound{});
    objects_->add(Address{source.hash, context}, storage::Fragment{}, storage::Bytes());
    co_return error_set::Result<void, RemoteError>{};
  }
  base::Task<error_set::Result<void, RemoteError>> put(Address address, storage::Fragment header,
                                                      storage::Bytes payload) override {
    objects_->puts.fetch_add(1);
    if (objects_->disconnect_puts) co_return error_set::fail(error_set::Disconnected{});
    if (objects_->slow_down_puts.fetch_sub(1) > 0) co_return error_set::fail(error_set::SlowDown{});
    objects_->add(address, header, std::move(payload));
    co_return error_set::Result<void, RemoteError>{};
  }
  base::Task<error_set::Result<void, RemoteError>> put_resolved(Hash, Address address, storage::Fragment header,
                                                               storage::Bytes payload) override {
    co_return co_await put(address, header, std::move(payload));
  }
  base::Task<error_set::Result<void, RemoteError>> store_mutable(Partition, storage::MutableKey, storage::MutableValue,
                                                                storage::MutableKeyType) override {
    co_return error_set::Result<void, RemoteError>{};
  }
  base::Task<error_set::Result<std::vector<bool>, RemoteError>> query(std::vector<Address> addresses) override {
    std::vector<bool> lacking;
    std::lock_guard lock(objects_->mutex);
    for (const auto& address : addresses) lacking.push_back(!objects_->fragments.contains(address));
    co_return lacking;
  }

 private:
  std::shared_ptr<RemoteObjects> objects_;
};

class FakeRemote final : public RemoteConnection {
 public:
  std::shared_ptr<RemoteObjects> objects = std::make_shared<RemoteObjects>();
  std::vector<RevisionListItem> revisions;  // answered from the asked hash on
  bool fail_revision_list = false;
  std::atomic<int> pools_started{0};
  std::atomic<int> revision_lists{0};
  // The connection keeps its latest pool alive, as a live connection does.
  std::shared_ptr<SessionPool> live_pool;

  base::Task<error_set::Result<std::shared_ptr<SessionPool>, RemoteError>> start_server_session(
      std::string, Partition) override {
    pools_started.fetch_add(1);
    auto pool = std::make_shared<SessionPool>();
    for (int i = 0; i < 3; ++i) pool->sessions.push_back(std::make_shared<FakeSession>(objects));
    live_pool = pool;
    co_return pool;
  }
  base::Task<error_set::Result<RemoteSessionHandle, RemoteError>> storage_session(std::string, Partition) override {
    co_return std::make_shared<FakeSession>(objects);
  }
  Hash metadata_pointer{};
  base::Task<error_set::Result<bool, RemoteError>> repository_metadata_set(Partition, Hash expected,
                                                                          Hash desired) override {
    if (metadata_pointer != expected) co_return false;
    metadata_pointer = desired;
    co_return true;
  }
  base::Task<error_set::Result<std::vector<RevisionListItem>, RemoteError>> revision_list(Partition,
                                                                                          Hash from) override {
    revision_lists.fetch_add(1);
    if (fail_revision_list) co_return error_set::fail(error_set::Disconnected{});
    std::vector<RevisionListItem> answer;
    bool started = false;
    for (const auto& item : revisions) {
      started = started || item.state_hash == from;
      if (started) answer.push_back(item);
    }
    co_return answer;
  }
};

// A local store that forwards to another and counts the lookups it is asked.
class CountingStore final : public storage::ImmutableStoreInterface {
 public:
  explicit CountingStore(storage::ImmutableStoreHandle inner) : inner_(std::move(inner)) {}

  std::mutex mutex;
  std::vector<std::size_t> resolve_batches;
  std::atomic<bool> fail_reads{false};  // gets fail as a broken disk would

  storage::StoreTypeId store_type_id() const override { return inner_->store_type_id(); }
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return inner_->parameter(); }
  std::uint32_t parameter_span() const override { return inner_->parameter_span(); }
  std::uint32_t parameter_count() const override { return inner_->parameter_count(); }
  base::Task<error_set::Result<storage::GetAnswer, storage::StoreError>> get(Partition p, Address a) override {
    if (fail_reads) co_return error_set::fail_text("pack file read failed");
    co_return co_await inner_->get(p, a);
  }
  base::Task<error_set::Result<storage::GetIntoAnswer, storage::StoreError>> get_into(
      Partition p, Address a, std::span<std::uint8_t> d) override {
    if (fail_reads) co_return error_set::fail_text("pack file read failed");
    co_return co_await inner_->get_into(p, a, d);
  }
  base::Task<bool> wait_bucket_locks(std::chrono::nanoseconds t) override { co_return co_await inner_->wait_bucket_locks(t); }
  base::Task<error_set::Result<void, storage::StoreError>> resolve(Partition p, std::span<const Address> a,
                                                                   std::span<storage::ResolvedAddress> r) override {
    {
      std::lock_guard lock(mutex);
      resolve_batches.push_back(a.size());
    }
    co_return co_await inner_->resolve(p, a, r);
  }
  base::Task<error_set::Result<storage::MetadataAnswer, storage::StoreError>> metadata(Partition p, Address a) override {
    co_return co_await inner_->metadata(p, a);
  }
  base::Task<error_set::Result<void, storage::StoreError>> put(Partition p, Address a, storage::Fragment h,
                                                               std::optional<storage::Bytes> b, bool f) override {
    co_return co_await inner_->put(p, a, h, std::move(b), f);
  }
  base::Task<error_set::Result<void, storage::StoreError>> obliterate(
      Partition p, Address a, std::shared_ptr<storage::ObliterateCounters> c) override {
    co_return co_await inner_->obliterate(p, a, c);
  }
  base::Task<error_set::Result<std::uint64_t, storage::StoreError>> evict(
      std::uint64_t c, bool f, std::shared_ptr<storage::MaintenanceProgress> p) override {
    co_return co_await inner_->evict(c, f, p);
  }
  base::Task<error_set::Result<std::optional<std::uint64_t>, storage::StoreError>> compact(
      std::uint64_t s, std::optional<std::uint64_t> r, bool f, std::shared_ptr<storage::MaintenanceProgress> p) override {
    co_return co_await inner_->compact(s, r, f, p);
  }
  base::Task<std::optional<std::uint64_t>> compaction_resume_point() override {
    co_return co_await inner_->compaction_resume_point();
  }
  base::Task<void> maintenance_barrier(bool k) override { co_await inner_->maintenance_barrier(k); }
  std::shared_ptr<storage::ImmutableStoreInterface> optional_handle() override { return nullptr; }
  base::Task<error_set::Result<void, storage::StoreError>> flush(bool s) override { co_return co_await inner_->flush(s); }
  base::Task<std::uint64_t> entry_count() override { co_return co_await inner_->entry_count(); }
  base::Task<void> verify(bool h) override { co_await inner_->verify(h); }
  base::Task<error_set::Result<void, storage::StoreError>> copy(Partition sp, Address sa, Partition tp,
                                                                storage::Context tc, bool m) override {
    co_return co_await inner_->copy(sp, sa, tp, tc, m);
  }

 private:
  storage::ImmutableStoreHandle inner_;
};

}  // namespace murv::revision::testing
