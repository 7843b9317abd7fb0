#include "murv-storage/src/read/storage_get_item.hpp"

#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/read_stream.hpp"

namespace murv::storage {

namespace {

using error_set::InvalidArguments;

ReadError invalid_arguments(std::string reason, std::source_location where = std::source_location::current()) {
  return error_set::make_error<ReadError>(InvalidArguments{std::move(reason)}, where);
}

ReadError offset_past_content(std::uint64_t offset, std::uint64_t size_content) {
  return invalid_arguments(fmt::format("item offset {} starts past the {} byte content", offset, size_content));
}

std::optional<ContentRange> requested_range(const MurvStorageGetItem& item) {
  constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
  if (item.offset == 0 && item.length == 0) return std::nullopt;
  if (item.length == 0) return ContentRange{item.offset, kEnd};
  const std::uint64_t end = item.length > kEnd - item.offset ? kEnd : item.offset + item.length;
  return ContentRange{item.offset, end};
}

Address item_address(const MurvStorageGetItem& item) {
  Address address;
  std::copy_n(item.address.begin(), address.hash.size(), address.hash.begin());
  std::copy_n(item.address.begin() + address.hash.size(), address.context.size(), address.context.begin());
  return address;
}

}  // namespace

ReadOptions item_read_options(const StorageGetSwitches& switches, bool has_session, bool local_cache) {
  ReadOptions options;
  options.decompress = 1;
  options.verify = switches.verify_off ? 0 : 1;
  options.read_remote = has_session && !switches.local_only ? 1 : 0;
  options.local_first = options.read_remote ? (switches.remote_only ? 0 : 1) : 1;
  options.cache_remote = local_cache ? 1 : 0;
  return options;
}

base::Task<ReadResult<void>> read_storage_get_item(MurvStorageGetItem item, ImmutableStoreHandle store,
                                                   ReadSessionHandle session, StorageGetSwitches switches,
                                                   std::shared_ptr<StorageGetEvents> events) {
  const AddressBytes zero{};
  auto complete = [&](ReadResult<void> result) {
    events->item_complete(item.id, result ? item.address : zero, result);
    return result;
  };
  if (is_zero(item.partition)) co_return complete(std::unexpected(invalid_arguments("item names the default partition")));
  const Address address = item_address(item);
  if (is_zero_hash(address.hash)) {
    events->header(item.id, item.address, 0);
    if (!item.region.usable()) events->data(item.id, item.address, 0, Bytes{});
    co_return complete(ReadResult<void>{});
  }
  const std::optional<ContentRange> range = requested_range(item);
  FetchContext context{item_read_options(switches, session != nullptr, item.local_cache), store, item.partition,
                       session};

  if (item.region.usable()) {
    std::span<std::uint8_t> region(item.region.pointer, static_cast<std::size_t>(item.region.size));
    auto read = read_into_region(std::move(context), address, range, region);
    auto size = co_await std::move(read);
    if (!size) co_return complete(std::unexpected(std::move(size.error())));
    if (item.offset > *size) co_return complete(std::unexpected(offset_past_content(item.offset, *size)));
    events->header(item.id, item.address, *size);
    co_return complete(ReadResult<void>{});
  }

  if (item.streaming) {
    auto [stream_tx, stream_rx] = base::channel<StreamMessage>(kReadStreamCapacity);
    auto start = read_stream(std::move(context), address, range, std::move(stream_tx));
    auto header = co_await std::move(start);
    if (!header) co_return complete(std::unexpected(std::move(header.error())));
    const std::uint64_t size = header->header.size_content;
    if (item.offset > size) co_return complete(std::unexpected(offset_past_content(item.offset, size)));
    events->header(item.id, item.address, size);
    std::uint64_t position = header->range.start;
    for (;;) {
      auto message = co_await stream_rx.recv();
      if (!message) break;
      if (!*message) co_return complete(std::unexpected(std::move(message->error())));
      const std::uint64_t length = (*message)->size();
      events->data(item.id, item.address, position, std::move(**message));
      position += length;
    }
    if (position != header->range.end) {
      co_return complete(std::unexpected(error_set::new_internal_error<ReadError>(
          fmt::format("stream ended at {} with the range {}..{} requested", position, header->range.start,
                      header->range.end))));
    }
    co_return complete(ReadResult<void>{});
  }

  auto read = read_content_bytes(range, std::move(context), address);
  auto whole = co_await std::move(read);
  if (!whole) co_return complete(std::unexpected(std::move(whole.error())));
  const std::uint64_t size = whole->header.size_content;
  if (item.offset > size) co_return complete(std::unexpected(offset_past_content(item.offset, size)));
  events->header(item.id, item.address, size);
  events->data(item.id, item.address, item.offset, std::move(whole->bytes));
  co_return complete(ReadResult<void>{});
}

}  // namespace murv::storage
