#include "murv-storage/src/fragment/resolved_write.hpp"

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/content_file.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/put_fragment.hpp"
#include "murv-storage/src/fragment/storage_session.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/fragment/store_fragment.hpp"

namespace murv::storage {
namespace {

using error_set::Result;

constexpr std::string_view kLogTarget = "murv_storage::write";

// Refusals that come before anything is stored.
std::optional<StorageError> refuse(const Hash& key, const WriteOptions& options) {
  if (is_zero_hash(key)) {
    return error_set::internal_error_from_text<StorageError>(
        "a zero key cannot be published; it is the mutable store's tombstone value");
  }
  if (options.address_only) {
    return error_set::internal_error_from_text<StorageError>(
        "a resolved write publishes a mapping, so it cannot address content without storing it");
  }
  return std::nullopt;
}

// Content larger than one fragment, with a binding when the remote should bind the key.
base::Task<Result<WriteResult, StorageError>> store_large(const WriteTarget& target, const Hash& key, auto store) {
  std::shared_ptr<ResolveBinding> binding = target.session ? new_resolve_binding(key) : nullptr;
  auto stored = co_await store(binding);
  if (stored && binding) stored->key_bound_remotely = binding->bound.load();
  co_return stored;
}

}  // namespace

base::Task<Result<WriteResult, StorageError>> store_buffer_resolved(WriteTarget target, WriteOptions options, Hash key,
                                                                    Bytes content, std::optional<MemoryPermit> permit) {
  if (!target.session) co_return co_await store_buffer(std::move(target), options, std::move(content));
  if (content.size() > FRAGMENT_SIZE_THRESHOLD) {
    co_return co_await store_large(target, key, [&](std::shared_ptr<ResolveBinding> binding) {
      return store_content(options, target, content, std::move(permit), std::move(binding));
    });
  }
  Address address{blake3_hash(content.span()), target.context};
  Fragment header{options.header_flags(), static_cast<std::uint32_t>(content.size()), content.size()};
  if (!permit) permit = co_await acquire_memory_permit(content.size());
  StoreFragmentRequest request{std::move(content), address,          header,         target.tracker,
                               target.counts,      target.partition, std::move(permit), target.store,
                               target.session,     key,              options.local_cache};
  co_return co_await store_fragment(std::move(request));
}

base::Task<Result<WriteResult, StorageError>> publish_resolve_mapping(Partition partition, Hash key,
                                                                      WriteResult result,
                                                                      std::shared_ptr<LocalMutableStore> mutable_store,
                                                                      std::shared_ptr<StorageSession> session) {
  if (session && !result.key_bound_remotely) {
    if (result.stored_remote) {
      auto published = co_await session->store_mutable(partition, key, result.address.hash, MutableKeyType::Resolve);
      if (!published) co_return std::unexpected(storage_error_from_transport(std::move(published.error()), result.address));
    } else {
      MURV_LOG_WARN(kLogTarget, "Key {} not published remotely: content {} is not stored remotely", hash_text(key),
                    address_text(result.address));
    }
  }
  MURV_CO_TRY_VOID(co_await mutable_store->store(partition, key, result.address.hash, MutableKeyType::Resolve),
                   "failed to publish local resolve mapping");
  co_return result;
}

base::Task<Result<WriteResult, StorageError>> remove_resolve_mapping(Partition partition, Hash key, Context context,
                                                                     std::shared_ptr<LocalMutableStore> mutable_store,
                                                                     std::shared_ptr<StorageSession> session) {
  // The tombstone removes the local mapping, and leaves nothing behind when there was none.
  MURV_CO_TRY_VOID(co_await mutable_store->store(partition, key, MutableValue{}, MutableKeyType::Resolve),
                   "failed to remove local resolve mapping");
  WriteResult empty{Address{Hash{}, context}, 0, true, false, false, false};
  if (session) {
    auto bound = co_await session->put_resolved(key, empty.address, Fragment{}, Bytes());
    if (!bound) co_return std::unexpected(storage_error_from_transport(std::move(bound.error()), empty.address));
    empty.stored_remote = true;
  }
  co_return empty;
}

base::Task<Result<WriteResult, StorageError>> store_bytes_resolved(WriteTarget target, WriteOptions options, Hash key,
                                                                   Bytes content,
                                                                   std::shared_ptr<LocalMutableStore> mutable_store) {
  if (auto refused = refuse(key, options)) co_return std::unexpected(std::move(*refused));
  if (content.empty()) {
    co_return co_await remove_resolve_mapping(target.partition, key, target.context, std::move(mutable_store),
                                              target.session);
  }
  Partition partition = target.partition;
  auto session = target.session;
  MURV_CO_TRY(WriteResult stored, co_await store_buffer_resolved(std::move(target), options, key, std::move(content),
                                                                std::nullopt));
  co_return co_await publish_resolve_mapping(partition, key, stored, std::move(mutable_store), std::move(session));
}

base::Task<Result<WriteResult, StorageError>> store_file_resolved(WriteTarget target, WriteOptions options, Hash key,
                                                                  std::string path,
                                                                  std::shared_ptr<LocalMutableStore> mutable_store) {
  if (auto refused = refuse(key, options)) co_return std::unexpected(std::move(*refused));
  MURV_CO_TRY(LimiterPermit file_permit, co_await acquire_file_permit(), "permit failed");
  MURV_CO_TRY(ContentFile file, co_await open_content_file(path));
  Partition partition = target.partition;
  auto session = target.session;
  if (file.length == 0) {
    co_return co_await remove_resolve_mapping(partition, key, target.context, std::move(mutable_store),
                                              std::move(session));
  }
  Result<WriteResult, StorageError> stored;
  if (file.length <= FRAGMENT_SIZE_THRESHOLD) {
    auto small = co_await read_small_file(file, path);
    if (!small) co_return std::unexpected(std::move(small.error()));
    stored = co_await store_buffer_resolved(std::move(target), options, key, std::move(small->content),
                                            std::move(small->permit));
  } else {
    stored = co_await store_large(target, key, [&](std::shared_ptr<ResolveBinding> binding) {
      return store_file_chunks(target, options, std::move(binding), std::move(file));
    });
  }
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return co_await publish_resolve_mapping(partition, key, *stored, std::move(mutable_store), std::move(session));
}

}  // namespace murv::storage
