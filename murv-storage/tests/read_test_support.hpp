#pragma once

// Fixtures of the read path's tests: trees of fragments put straight into a store (also
// malformed ones), a scripted remote session and a capture of log records.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/read_session.hpp"

namespace murv::storage::read_test {

inline Partition test_partition() {
  Partition p;
  p.fill(0x11);
  return p;
}

inline Context test_context() {
  Context c;
  c.fill(0x22);
  return c;
}

// Content that mixes compressible runs and random bytes, the same for the same seed.
inline std::vector<std::uint8_t> sample_content(std::size_t n, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = ((i / 4096) % 2 == 0) ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>("tessary "[i % 8]);
  }
  return bytes;
}

template <class T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

// Puts fragments into a store the way the write path lays them out, or deliberately not.
// One node of a tree being built bottom up: its hash and the window of content it covers.
struct TreeNode {
  Hash hash;
  std::uint64_t offset;
  std::uint64_t size;
};

struct TreeBuilder {
  ImmutableStoreHandle store = MemoryImmutableStore::create();
  Partition partition = test_partition();
  Context context = test_context();

  Address put(const Fragment& header, Bytes payload, const Hash& hash) {
    Address address{hash, context};
    auto put = store->put(partition, address, header, std::move(payload), true);
    auto stored = run(std::move(put));
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().message());
    return address;
  }

  // One fragment holding `content`, compressed when it pays and `compress` asks.
  Address leaf(std::span<const std::uint8_t> content, bool compress = true) {
    Fragment plain{0, static_cast<std::uint32_t>(content.size()), content.size()};
    const Hash hash = blake3_hash(content);
    if (compress && !content.empty()) {
      auto outcome = compress_fragment(plain, content, CompressionMode::Zstd);
      if (auto* compressed = std::get_if<CompressedFragment>(&outcome)) {
        return put(compressed->header, compressed->payload, hash);
      }
    }
    return put(plain, Bytes::copy_of(content), hash);
  }

  static Bytes list_payload(const std::vector<FragmentListEntry>& entries) {
    std::vector<std::uint8_t> payload(entries.size() * kFragmentListEntrySize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      write_list_entry(payload.data() + i * kFragmentListEntrySize, entries[i]);
    }
    return Bytes::copy_of(payload);
  }

  // A list fragment with exactly these entries and this content size, however wrong.
  Address list(const std::vector<FragmentListEntry>& entries, std::uint64_t size_content) {
    Bytes payload = list_payload(entries);
    Fragment header{fragment_flags::kFragmentList, static_cast<std::uint32_t>(payload.size()), size_content};
    return put(header, payload, blake3_hash(payload.span()));
  }

  // The level above `level`: lists of at most `fanout` consecutive nodes.
  std::vector<TreeNode> lift(const std::vector<TreeNode>& level, std::size_t fanout) {
    std::vector<TreeNode> up;
    for (std::size_t i = 0; i < level.size(); i += fanout) {
      std::vector<FragmentListEntry> entries;
      std::uint64_t size = 0;
      for (std::size_t k = i; k < std::min(level.size(), i + fanout); ++k) {
        entries.push_back({level[k].hash, level[k].offset});
        size += level[k].size;
      }
      up.push_back({list(entries, size).hash, level[i].offset, size});
    }
    return up;
  }

  // A well-formed tree over `content`: leaves of `chunk` bytes, lists of at most `fanout`
  // entries, offsets counted from `base`.
  Address tree(std::span<const std::uint8_t> content, std::size_t chunk, std::size_t fanout, std::uint64_t base = 0,
               bool compress = true) {
    if (content.size() <= chunk && base == 0) return leaf(content, compress);
    std::vector<TreeNode> level;
    for (std::size_t at = 0; at < content.size(); at += chunk) {
      const std::size_t n = std::min(chunk, content.size() - at);
      level.push_back({leaf(content.subspan(at, n), compress).hash, base + at, n});
    }
    do {
      level = lift(level, fanout);
    } while (level.size() > 1);
    return Address{level[0].hash, context};
  }

  FetchContext fetch_context(ReadOptions options = {.decompress = 1, .verify = 1, .local_first = 1}) const {
    return FetchContext{options, store, partition, nullptr};
  }
};

// A remote that serves a store of its own, with scripted failures and corruption.
class ScriptedSession final : public ReadSession {
 public:
  TreeBuilder server;
  std::deque<error_set::RemoteError> failures;  // answered, in order, before anything is served
  std::set<Hash> corrupt;                       // served with a flipped byte
  bool heals = true;                            // verify(heal) answers that it healed
  bool repairs = true;                          // ... and really does
  bool verify_fails = false;
  std::map<Hash, Hash> resolves_to;  // key -> content hash, for get_resolved
  std::function<base::Task<void>()> before_get;  // run first by every get
  // Counted from concurrent reads.
  std::atomic<int> gets{0};
  std::atomic<int> verifies{0};
  std::atomic<int> resets{0};
  std::atomic<int> resolves{0};

  base::Task<error_set::Result<FetchedFragment, error_set::RemoteError>> get(Address address) override {
    ++gets;
    if (before_get) co_await before_get();
    if (auto failure = next_failure()) co_return std::unexpected(std::move(*failure));
    auto answer = co_await server.store->get(server.partition, address);
    if (!answer) co_return std::unexpected(error_set::make_error<error_set::RemoteError>(error_set::NotFound{}));
    Bytes payload = answer->payload;
    if (is_corrupt(address.hash) && !payload.empty()) {
      std::vector<std::uint8_t> bytes(payload.data(), payload.data() + payload.size());
      bytes[bytes.size() / 2] ^= 0x40;
      payload = Bytes::copy_of(bytes);
    }
    co_return FetchedFragment{answer->header, payload};
  }
  base::Task<error_set::Result<FetchedFragment, error_set::RemoteError>> get_alternate(Address address) override {
    return get(address);
  }
  base::Task<error_set::Result<VerifyAnswer, error_set::RemoteError>> verify(Address address, bool heal) override {
    ++verifies;
    if (verify_fails) co_return std::unexpected(error_set::make_error<error_set::RemoteError>(error_set::Maintenance{}));
    const bool was_corrupt = is_corrupt(address.hash);
    if (was_corrupt && heal && heals) {
      if (repairs) {
        std::lock_guard lock(mutex_);
        corrupt.erase(address.hash);
      }
      co_return VerifyAnswer{true, 1};
    }
    co_return VerifyAnswer{was_corrupt, 0};
  }
  base::Task<error_set::Result<ResolvedRemoteFragment, error_set::RemoteError>> get_resolved(
      Hash key, Context context, std::uint32_t) override {
    ++resolves;
    auto it = resolves_to.find(key);
    if (it == resolves_to.end()) {
      co_return std::unexpected(error_set::make_error<error_set::RemoteError>(error_set::NotFound{}));
    }
    if (is_zero_hash(it->second)) co_return ResolvedRemoteFragment{};
    --gets;  // counted as a resolve, not as a get
    auto fetched = co_await get(Address{it->second, context});
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    co_return ResolvedRemoteFragment{it->second, fetched->header, fetched->payload};
  }
  void reset() override { ++resets; }

 private:
  std::optional<error_set::RemoteError> next_failure() {
    std::lock_guard lock(mutex_);
    if (failures.empty()) return std::nullopt;
    error_set::RemoteError failure = std::move(failures.front());
    failures.pop_front();
    return failure;
  }
  bool is_corrupt(const Hash& hash) {
    std::lock_guard lock(mutex_);
    return corrupt.count(hash) > 0;
  }

  std::mutex mutex_;  // failures and corrupt, used by concurrent reads
};

// A store in front of another: scripted failures of get, a hook run before every get and
// get_into, and counts of both. Everything else goes to the inner store.
class ScriptedStore final : public ImmutableStoreInterface {
 public:
  explicit ScriptedStore(ImmutableStoreHandle inner) : inner_(std::move(inner)) {}

  std::deque<StoreError> get_failures;  // answered, in order, by get and get_into
  std::function<base::Task<void>()> before_read;
  // Run before every get and get_into with the address asked for, when set.
  std::function<base::Task<void>(Address)> before_read_of;
  std::atomic<int> gets{0};
  std::atomic<int> get_intos{0};
  std::atomic<int> puts{0};
  std::atomic<bool> last_put_forced{false};

  StoreTypeId store_type_id() const override { return inner_->store_type_id(); }
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return inner_->parameter(); }
  std::uint32_t parameter_span() const override { return inner_->parameter_span(); }
  std::uint32_t parameter_count() const override { return inner_->parameter_count(); }

  base::Task<error_set::Result<GetAnswer, StoreError>> get(Partition partition, Address address) override {
    ++gets;
    if (before_read) co_await before_read();
    if (before_read_of) co_await before_read_of(address);
    if (auto failure = next_failure()) co_return std::unexpected(std::move(*failure));
    co_return co_await inner_->get(partition, address);
  }
  base::Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition partition, Address address,
                                                                   std::span<std::uint8_t> destination) override {
    ++get_intos;
    if (before_read) co_await before_read();
    if (before_read_of) co_await before_read_of(address);
    if (auto failure = next_failure()) co_return std::unexpected(std::move(*failure));
    co_return co_await inner_->get_into(partition, address, destination);
  }
  base::Task<bool> wait_bucket_locks(std::chrono::nanoseconds timeout) override {
    return inner_->wait_bucket_locks(timeout);
  }
  base::Task<error_set::Result<void, StoreError>> resolve(Partition partition, std::span<const Address> addresses,
                                                          std::span<ResolvedAddress> results) override {
    return inner_->resolve(partition, addresses, results);
  }
  base::Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition partition, Address address) override {
    return inner_->metadata(partition, address);
  }
  base::Task<error_set::Result<void, StoreError>> put(Partition partition, Address address, Fragment header,
                                                      std::optional<Bytes> payload, bool force) override {
    ++puts;
    last_put_forced = force;
    return inner_->put(partition, address, header, std::move(payload), force);
  }
  base::Task<error_set::Result<void, StoreError>> obliterate(Partition partition, Address address,
                                                             std::shared_ptr<ObliterateCounters> counters) override {
    return inner_->obliterate(partition, address, std::move(counters));
  }
  base::Task<error_set::Result<std::uint64_t, StoreError>> evict(std::uint64_t capacity, bool flag,
                                                                 std::shared_ptr<MaintenanceProgress> progress) override {
    return inner_->evict(capacity, flag, std::move(progress));
  }
  base::Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t size_limit, std::optional<std::uint64_t> resume_group, bool flag,
      std::shared_ptr<MaintenanceProgress> progress) override {
    return inner_->compact(size_limit, resume_group, flag, std::move(progress));
  }
  base::Task<std::optional<std::uint64_t>> compaction_resume_point() override {
    return inner_->compaction_resume_point();
  }
  base::Task<void> maintenance_barrier(bool keep_paused) override { return inner_->maintenance_barrier(keep_paused); }
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  base::Task<error_set::Result<void, StoreError>> flush(bool sync) override { return inner_->flush(sync); }
  base::Task<std::uint64_t> entry_count() override { return inner_->entry_count(); }
  base::Task<void> verify(bool heal) override { return inner_->verify(heal); }
  base::Task<error_set::Result<void, StoreError>> copy(Partition source_partition, Address source_address,
                                                       Partition target_partition, Context target_context,
                                                       bool mark_sticky) override {
    return inner_->copy(source_partition, source_address, target_partition, target_context, mark_sticky);
  }

 private:
  std::optional<StoreError> next_failure() {
    std::lock_guard lock(mutex_);
    if (get_failures.empty()) return std::nullopt;
    StoreError failure = std::move(get_failures.front());
    get_failures.pop_front();
    return failure;
  }

  ImmutableStoreHandle inner_;
  std::mutex mutex_;
};

// Log records of the running test, captured through the log hook.
struct LogCapture {
  struct Record {
    base::LogLevel level;
    std::string target;
    std::string message;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Record>& records() {
    static std::vector<Record> r;
    return r;
  }
  LogCapture() {
    std::lock_guard lock(mutex());
    records().clear();
    base::set_log_hook([](base::LogLevel level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex());
      records().push_back({level, std::string(target), std::string(message)});
    });
  }
  ~LogCapture() { base::set_log_hook(nullptr); }

  std::vector<std::string> at(base::LogLevel level) const {
    std::lock_guard lock(mutex());
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.level == level && r.target == "murv_storage::read") out.push_back(r.message);
    }
    return out;
  }
};

inline std::string text_of(const auto& result) {
  return result ? std::string("<success>") : result.error().message();
}

inline bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace murv::storage::read_test
