#include "murv-revision/src/remote/remote_cache.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <span>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/join_set.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/remote/remote_seam.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::immutable";

using AddressList = std::shared_ptr<const std::vector<Address>>;

struct LookedUp {
  std::size_t first = 0;   // of the batch in the pass's addresses
  std::vector<bool> held;  // one per address of the batch
};
using LookupOutcome = error_set::Result<LookedUp, StoreError>;

struct Fetched {
  Address address;
  storage::FetchedFragment fragment;
};
using FetchOutcome = error_set::Result<Fetched, RemoteError>;
using StoreOutcome = error_set::Result<void, StoreError>;

// Sorted, without duplicates and without a leading zero-hash address.
std::vector<Address> normalised(std::vector<Address> addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  if (!addresses.empty() && storage::is_zero_hash(addresses.front().hash)) addresses.erase(addresses.begin());
  return addresses;
}

base::Task<LookupOutcome> lookup_batch(RepositoryContextHandle repository, AddressList pending, std::size_t first,
                                       std::size_t count) {
  std::vector<storage::ResolvedAddress> slots(count);
  std::span<const Address> batch(pending->data() + first, count);
  MURV_CO_TRY_VOID(co_await repository->immutable_store->resolve(repository->partition, batch, slots));
  const auto needed = repository->immutable_store->parameter_count();
  LookedUp result{first, std::vector<bool>(count)};
  for (std::size_t i = 0; i < count; ++i) {
    result.held[i] = slots[i].match != storage::MatchNone && slots[i].match >= needed;
  }
  co_return result;
}

base::Task<FetchOutcome> fetch_one(RemoteSessionHandle session, Address address) {
  MURV_CO_TRY(auto fragment, co_await session->get(address));
  co_return Fetched{address, std::move(fragment)};
}

base::Task<StoreOutcome> store_one(RepositoryContextHandle repository, Fetched fetched) {
  co_return co_await repository->immutable_store->put(repository->partition, fetched.address, fetched.fragment.header,
                                                      std::move(fetched.fragment.payload), false);
}

// One level of the fetched trees: looks the addresses up 100 at a time, fetches what is absent
// with at most 1,000 fetches and 1,000 stores unfinished, and gathers the children of the lists.
class CachePass {
 public:
  CachePass(RepositoryContextHandle repository, RemoteSessionHandle session, bool follow)
      : repository_(std::move(repository)), session_(std::move(session)), follow_(follow) {}

  base::Task<std::vector<Address>> run(AddressList pending) {
    base::JoinSet<LookupOutcome> lookups;
    for (std::size_t first = 0; first < pending->size(); first += kCacheLookupBatch) {
      lookups.spawn(lookup_batch(repository_, pending, first, std::min(kCacheLookupBatch, pending->size() - first)));
    }
    next_.reserve(pending->size());
    while (auto done = co_await lookups.join_next()) {
      if (!*done || !**done) continue;  // a failed lookup skips its batch
      const LookedUp& looked_up = ***done;
      for (std::size_t i = 0; i < looked_up.held.size(); ++i) {
        if (looked_up.held[i]) continue;
        ++missing_;
        fetches_.spawn(fetch_one(session_, (*pending)[looked_up.first + i]));
        while (auto finished = fetches_.try_join_next()) handle_fetched(std::move(*finished));
        while (fetches_.size() > kCacheTasksInFlight) {
          if (auto finished = co_await fetches_.join_next()) handle_fetched(std::move(*finished));
        }
        co_await drain_to(stores_, kCacheTasksInFlight);
      }
    }
    while (auto finished = co_await fetches_.join_next()) {
      handle_fetched(std::move(*finished));
      co_await drain_to(stores_, kCacheTasksInFlight);
    }
    co_await drain_to(stores_, 0);
    co_return std::move(next_);
  }

  std::uint64_t missing() const { return missing_; }

 private:
  static base::Task<void> drain_to(base::JoinSet<StoreOutcome>& set, std::size_t limit) {
    while (set.size() > limit) {
      auto done = co_await set.join_next();  // a failed store leaves the object absent
      if (!done) break;
    }
  }

  void handle_fetched(base::JoinResult<FetchOutcome> outcome) {
    if (!outcome || !*outcome) return;  // the object stays absent
    Fetched fetched = std::move(**outcome);
    // What the remote sent is kept only when it matches its address.
    auto checked = storage::decompress_and_verify(fetched.fragment.header, fetched.fragment.payload,
                                                  fetched.address, false, true);
    if (!checked) {
      MURV_LOG_WARN(kLogTarget, "Fragment {} from remote failed its check: {}",
                    storage::address_text(fetched.address), checked.error().message());
      return;
    }
    if (follow_ && fetched.fragment.header.is_fragment_list()) {
      const storage::Bytes& payload = fetched.fragment.payload;
      const std::size_t entries = payload.size() / storage::kFragmentListEntrySize;
      for (std::size_t i = 0; i < entries; ++i) {
        const auto entry = storage::read_list_entry(payload.data() + i * storage::kFragmentListEntrySize);
        next_.push_back(Address{entry.hash, fetched.address.context});
      }
    }
    // The server holds it: marked so, as the read path marks what it fetches.
    fetched.fragment.header.flags |= storage::fragment_flags::kRemoteDurable;
    stores_.spawn(store_one(repository_, std::move(fetched)));
  }

  RepositoryContextHandle repository_;
  RemoteSessionHandle session_;
  bool follow_;
  std::uint64_t missing_ = 0;
  base::JoinSet<FetchOutcome> fetches_;
  base::JoinSet<StoreOutcome> stores_;
  std::vector<Address> next_;
};

}  // namespace

base::Task<ObjectResult<CacheReport>> load_with_remote_cache(RepositoryContextHandle repository,
                                                             std::vector<Address> addresses,
                                                             bool follow_fragment_lists) {
  MURV_CO_TRY(auto connection, co_await repository_remote_state(repository), "connecting to remote for cache");
  const auto& correlation_id = current_revision_context()->globals().correlation_id;
  std::string correlation = correlation_id ? lossy_utf8(*correlation_id) : std::string();
  auto session_request = connection->storage_session(std::move(correlation), repository->partition);
  MURV_CO_TRY(auto session, co_await std::move(session_request), "connecting to remote storage for cache");

  const auto start = std::chrono::steady_clock::now();
  CacheReport report;
  // Addresses of earlier passes are not asked again, so a list that names itself (or an
  // ancestor) cannot keep the walk going.
  std::set<Address> seen;
  std::vector<Address> pending = normalised(std::move(addresses));
  while (!pending.empty()) {
    if (report.passes == kCacheMaxPasses) {
      MURV_LOG_WARN(kLogTarget, "Stopped caching from remote after {} levels of fragment lists", kCacheMaxPasses);
      break;
    }
    seen.insert(pending.begin(), pending.end());
    report.total += pending.size();
    report.passes += 1;
    CachePass pass(repository, session, follow_fragment_lists);
    AddressList level = std::make_shared<const std::vector<Address>>(std::move(pending));
    auto pass_run = pass.run(std::move(level));
    auto next = co_await std::move(pass_run);
    report.cached += pass.missing();
    pending = normalised(std::move(next));
    std::erase_if(pending, [&](const Address& address) { return seen.contains(address); });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MURV_LOG_DEBUG(kLogTarget, "Cached {} / {} immutable fragments from remote in {:.3f}s", report.cached, report.total,
                 seconds);
  co_return report;
}

}  // namespace murv::revision
