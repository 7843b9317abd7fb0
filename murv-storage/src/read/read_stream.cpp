#include "murv-storage/src/read/read_stream.hpp"

#include <utility>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/read/defragment_to_sink.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/region_read.hpp"

namespace murv::storage {

namespace {

base::Task<void> stream_list(FetchContext context, Address address, FetchedFragment root, ContentRange range,
                             base::Sender<StreamMessage> stream, const char* log_context) {
  auto defragment = defragment_to_sink(std::move(context), address, std::move(root), range, StreamSink{stream});
  auto defragmented = co_await std::move(defragment);
  if (defragmented) co_return;
  MURV_LOG_WARN("murv_storage::read", "error while defragmenting during {}: {}", log_context,
                defragmented.error().message());
  auto send = stream.send(StreamMessage(std::unexpect, std::move(defragmented.error())));
  [[maybe_unused]] auto sent = co_await std::move(send);  // a reader that has gone drops it
}

}  // namespace

void spawn_stream_defragmentation(FetchContext context, Address address, FetchedFragment root, ContentRange range,
                                  base::Sender<StreamMessage> stream, const char* log_context) {
  // Detached: the stream ends when the task drops its sender.
  [[maybe_unused]] auto detached =
      base::spawn(stream_list(std::move(context), address, std::move(root), range, std::move(stream), log_context));
}

base::Task<ReadResult<StreamHeader>> read_stream(FetchContext context, Address address,
                                                 std::optional<ContentRange> range,
                                                 base::Sender<StreamMessage> stream) {
  context.options.decompress = 1;
  auto fetch = get_fragment(context.options, context.store, context.partition, address, context.session);
  auto root = co_await std::move(fetch);
  if (!root) co_return std::unexpected(std::move(root.error()));
  const Fragment header = root->header;
  const ContentRange clamped = clamp_range(range, header.size_content);
  if (clamped.empty()) co_return StreamHeader{header, clamped};
  if (header.is_fragment_list()) {
    spawn_stream_defragmentation(std::move(context), address, std::move(*root), clamped, std::move(stream),
                                 "read_stream");
    co_return StreamHeader{header, clamped};
  }
  if (root->payload.size() < clamped.end) {
    co_return std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
        "content range {}..{} reaches past the {} byte root", clamped.start, clamped.end, root->payload.size())));
  }
  auto send = stream.send(StreamMessage(root->payload.slice(clamped.start, clamped.length())));
  auto sent = co_await std::move(send);
  if (!sent) co_return std::unexpected(error_set::internal_error_from_text<ReadError>("read stream closed"));
  co_return StreamHeader{header, clamped};
}

base::Task<ReadResult<std::uint64_t>> read_into_region(FetchContext context, Address address,
                                                       std::optional<ContentRange> range,
                                                       std::span<std::uint8_t> region) {
  context.options.decompress = 1;
  if (!range) {
    auto direct = read_fragment_into(context, region, address, 0, false);
    auto placed = co_await std::move(direct);
    if (!placed) co_return std::unexpected(std::move(placed.error()));
    if (placed->read) co_return placed->header.size_content;
  }
  auto fetch = get_fragment(context.options, context.store, context.partition, address, context.session);
  auto root = co_await std::move(fetch);
  if (!root) co_return std::unexpected(std::move(root.error()));
  if (auto max = check_caller_max(context.options, root->header.size_content); !max) {
    co_return std::unexpected(std::move(max.error()));
  }
  const std::uint64_t size = root->header.size_content;
  auto write = read_range_into(range, std::move(context), std::move(*root), region, address, 0);
  auto written = co_await std::move(write);
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return size;
}

}  // namespace murv::storage
