#include "murv-storage/src/read/resolved_fetch.hpp"

#include <optional>
#include <utility>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/remote_pass.hpp"

namespace murv::storage {

namespace {

constexpr const char* kLog = "murv_storage::read";

ReadError key_not_found(const Hash& key, const Context& context,
                        std::source_location where = std::source_location::current()) {
  return error_set::make_error<ReadError>(error_set::AddressNotFound{address_bytes(Address{key, context})}, where);
}

}  // namespace

base::Task<ReadResult<ResolvedFragment>> get_resolved(FetchContext context, MutableStoreHandle mutable_store,
                                                      Hash key, Context key_context, std::uint32_t value) {
  context.options.decompress = 1;
  const ReadOptions& options = context.options;

  // Why the local stores could not answer when they failed rather than missed: reported when
  // the server cannot be asked.
  std::optional<ReadError> local_failure;
  if (options.local_first) {
    auto lookup = mutable_store->load(context.partition, key, MutableKeyType::Resolve);
    auto mapped = co_await std::move(lookup);
    if (mapped && !is_zero_value(*mapped)) {
      Hash hash;
      std::copy(mapped->begin(), mapped->end(), hash.begin());
      Address address{hash, key_context};
      ReadOptions local_only = options;
      local_only.read_remote = 0;
      auto fetch = get_fragment(local_only, context.store, context.partition, address, nullptr);
      auto fetched = co_await std::move(fetch);
      if (fetched) co_return ResolvedFragment{std::move(*fetched), hash, address, context.session};
      if (!fetched.error().holds<error_set::AddressNotFound>()) local_failure = std::move(fetched.error());
    } else if (!mapped && !mapped.error().holds<error_set::AddressNotFound>()) {
      local_failure = error_set::forward<ReadError>(std::move(mapped), "reading the key's local mapping").error();
    }
  }
  if (!options.read_remote || !context.session) {
    if (local_failure) co_return std::unexpected(std::move(*local_failure));
    co_return std::unexpected(key_not_found(key, key_context));
  }

  ReadSession& session = *context.session;
  bool healed = false;
  for (;;) {
    auto pass = remote_pass<ResolvedRemoteFragment>(session, Address{key, key_context}, [&] {
      return session.get_resolved(key, key_context, value);
    });
    auto resolved = co_await std::move(pass);
    if (!resolved) co_return std::unexpected(std::move(resolved.error()));
    if (is_zero_hash(resolved->hash)) co_return std::unexpected(key_not_found(key, key_context));

    const Address address{resolved->hash, key_context};
    Fragment stored_header = resolved->header;
    stored_header.flags |= FRAGMENT_FLAG_REMOTE;
    Bytes stored_payload = resolved->payload;
    auto decoded = decompress_and_verify(stored_header, std::move(resolved->payload), address, true, options.verify);
    if (decoded) {
      if (options.cache_remote || (decoded->header.flags & fragment_flags::kLocalCache)) {
        auto put = context.store->put(context.partition, address, stored_header, std::move(stored_payload), false);
        auto kept = co_await std::move(put);
        if (kept) {
          MutableValue mapping;
          std::copy(resolved->hash.begin(), resolved->hash.end(), mapping.begin());
          auto store = mutable_store->store(context.partition, key, mapping, MutableKeyType::Resolve);
          [[maybe_unused]] auto recorded = co_await std::move(store);
        }
      }
      co_return ResolvedFragment{std::move(*decoded), resolved->hash, address, context.session};
    }
    ReadError error = std::move(decoded.error());
    if (error.holds<error_set::NotSupported>()) co_return std::unexpected(std::move(error));
    if (healed) {
      MURV_LOG_ERROR(kLog, "Key {} resolved to {}, still corrupt after heal: {}", hash_text(key),
                     hash_text(resolved->hash), error.message());
      co_return std::unexpected(std::move(error));
    }
    MURV_LOG_WARN(kLog, "Key {} resolved to {}: {}. Attempting heal.", hash_text(key), hash_text(resolved->hash),
                  error.message());
    auto verdict = co_await session.verify(address, true);
    if (!verdict || verdict->healed != 1) {
      MURV_LOG_ERROR(kLog, "Server did not heal fragment {}", hash_text(resolved->hash));
      co_return std::unexpected(std::move(error));
    }
    MURV_LOG_DEBUG(kLog, "Server healed fragment {}, resolving again", hash_text(resolved->hash));
    healed = true;
  }
}

}  // namespace murv::storage
