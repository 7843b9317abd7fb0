#include "murv-storage/src/read/storage_get_resolved_item.hpp"

#include <utility>

#include <fmt/format.h>

#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/read_stream.hpp"
#include "murv-storage/src/read/region_read.hpp"
#include "murv-storage/src/read/storage_get_item.hpp"

namespace murv::storage {

namespace {

struct ResolvedRegionRead {
  Hash hash{};
  std::uint64_t size_content = 0;
};

ReadError invalid_arguments(std::string reason, std::source_location where = std::source_location::current()) {
  return error_set::make_error<ReadError>(error_set::InvalidArguments{std::move(reason)}, where);
}

base::Task<ReadResult<ResolvedRegionRead>> read_resolved_into_region(FetchContext context,
                                                                     MutableStoreHandle mutable_store, Hash key,
                                                                     Context key_context,
                                                                     std::span<std::uint8_t> region) {
  context.options.decompress = 1;
  if (context.options.local_first) {
    auto lookup = mutable_store->load(context.partition, key, MutableKeyType::Resolve);
    auto mapped = co_await std::move(lookup);
    if (mapped && !is_zero_value(*mapped)) {
      Hash hash;
      std::copy(mapped->begin(), mapped->end(), hash.begin());
      auto direct = read_fragment_into(context, region, Address{hash, key_context}, 0, true);
      auto placed = co_await std::move(direct);
      if (!placed) co_return std::unexpected(std::move(placed.error()));
      if (placed->read) co_return ResolvedRegionRead{hash, placed->header.size_content};
    }
  }
  auto resolve = get_resolved(context, std::move(mutable_store), key, key_context, 0);
  auto resolved = co_await std::move(resolve);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const std::uint64_t size = resolved->fragment.header.size_content;
  if (auto max = check_caller_max(context.options, size); !max) co_return std::unexpected(std::move(max.error()));
  auto write = read_range_into(std::nullopt, std::move(context), std::move(resolved->fragment), region,
                               resolved->address, 0);
  auto written = co_await std::move(write);
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return ResolvedRegionRead{resolved->hash, size};
}

AddressBytes resolved_address(const Hash& hash, const Context& context) {
  return address_bytes(Address{hash, context});
}

}  // namespace

base::Task<ReadResult<ResolvedStreamHeader>> read_resolved_stream(FetchContext context,
                                                                  MutableStoreHandle mutable_store, Hash key,
                                                                  Context key_context,
                                                                  base::Sender<StreamMessage> stream) {
  auto resolve = get_resolved(context, std::move(mutable_store), key, key_context, 0);
  auto resolved = co_await std::move(resolve);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const Fragment header = resolved->fragment.header;
  if (auto max = check_caller_max(context.options, header.size_content); !max) {
    co_return std::unexpected(std::move(max.error()));
  }
  if (header.is_fragment_list()) {
    spawn_stream_defragmentation(std::move(context), resolved->address, std::move(resolved->fragment),
                                 ContentRange{0, header.size_content}, std::move(stream), "read_resolved_stream");
    co_return ResolvedStreamHeader{resolved->hash, header.size_content};
  }
  auto send = stream.send(StreamMessage(std::move(resolved->fragment.payload)));
  auto sent = co_await std::move(send);
  if (!sent) co_return std::unexpected(error_set::internal_error_from_text<ReadError>("read stream closed"));
  co_return ResolvedStreamHeader{resolved->hash, header.size_content};
}

base::Task<ReadResult<void>> read_storage_get_resolved_item(MurvStorageGetResolvedItem item,
                                                            ImmutableStoreHandle store,
                                                            MutableStoreHandle mutable_store,
                                                            ReadSessionHandle session, StorageGetSwitches switches,
                                                            std::shared_ptr<StorageGetEvents> events) {
  const AddressBytes zero{};
  AddressBytes address = zero;
  auto complete = [&](ReadResult<void> result) {
    events->item_complete(item.id, result ? address : zero, result);
    return result;
  };
  if (is_zero(item.partition)) co_return complete(std::unexpected(invalid_arguments("item names the default partition")));
  if (is_zero_hash(item.key)) co_return complete(std::unexpected(invalid_arguments("item names the zero key")));
  FetchContext context{item_read_options(switches, session != nullptr, item.local_cache), store, item.partition,
                       session};

  if (item.region.usable()) {
    std::span<std::uint8_t> region(item.region.pointer, static_cast<std::size_t>(item.region.size));
    auto read = read_resolved_into_region(std::move(context), mutable_store, item.key, item.context, region);
    auto done = co_await std::move(read);
    if (!done) co_return complete(std::unexpected(std::move(done.error())));
    address = resolved_address(done->hash, item.context);
    events->header(item.id, address, done->size_content);
    co_return complete(ReadResult<void>{});
  }

  if (item.streaming) {
    auto [stream_tx, stream_rx] = base::channel<StreamMessage>(kReadStreamCapacity);
    auto start = read_resolved_stream(std::move(context), mutable_store, item.key, item.context, std::move(stream_tx));
    auto header = co_await std::move(start);
    if (!header) co_return complete(std::unexpected(std::move(header.error())));
    address = resolved_address(header->hash, item.context);
    events->header(item.id, address, header->size_content);
    std::uint64_t position = 0;
    for (;;) {
      auto message = co_await stream_rx.recv();
      if (!message) break;
      if (!*message) co_return complete(std::unexpected(std::move(message->error())));
      const std::uint64_t length = (*message)->size();
      events->data(item.id, address, position, std::move(**message));
      position += length;
    }
    if (position != header->size_content) {
      co_return complete(std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
          "stream ended at {} with {} bytes of content requested", position, header->size_content))));
    }
    co_return complete(ReadResult<void>{});
  }

  auto resolve = get_resolved(context, mutable_store, item.key, item.context, 0);
  auto resolved = co_await std::move(resolve);
  if (!resolved) co_return complete(std::unexpected(std::move(resolved.error())));
  const std::uint64_t size = resolved->fragment.header.size_content;
  const Address fetched_address = resolved->address;
  auto bytes_task = content_bytes_of(std::nullopt, std::move(context), std::move(resolved->fragment), fetched_address);
  auto bytes = co_await std::move(bytes_task);
  if (!bytes) co_return complete(std::unexpected(std::move(bytes.error())));
  address = address_bytes(fetched_address);
  events->header(item.id, address, size);
  events->data(item.id, address, 0, std::move(*bytes));
  co_return complete(ReadResult<void>{});
}

}  // namespace murv::storage
