#include "murv-storage/src/read/read_content.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/inflight_writes.hpp"
#include "murv-storage/src/read/defragment_into.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"

namespace murv::storage {

using error_set::new_internal_error;

namespace {

ReadError slice_error(std::string text, std::source_location where = std::source_location::current()) {
  return new_internal_error<ReadError>(std::move(text), where);
}

// The content of a decoded single fragment must hold the range; a header that claims more
// than the bytes delivered is not trusted.
ReadResult<Bytes> leaf_slice(const FetchedFragment& fragment, const ContentRange& range) {
  if (fragment.payload.size() < range.end) {
    return std::unexpected(slice_error(fmt::format("content range {}..{} reaches past the {} byte root", range.start,
                                                   range.end, fragment.payload.size())));
  }
  return fragment.payload.slice(range.start, range.length());
}

ReadResult<void> check_in_memory_size(std::uint64_t length) {
  if (length > kMaxInMemoryContent) {
    return std::unexpected(error_set::make_error<ReadError>(error_set::Oversized{
        fmt::format("content of {} bytes exceeds the {} byte in-memory read limit", length, kMaxInMemoryContent)}));
  }
  return {};
}

}  // namespace

ReadResult<void> check_caller_max(const ReadOptions& options, std::uint64_t size_content) {
  if (options.max_content_size && size_content > *options.max_content_size) {
    return std::unexpected(error_set::make_error<ReadError>(error_set::Oversized{fmt::format(
        "fragment size_content {} exceeds caller-supplied max {}", size_content, *options.max_content_size)}));
  }
  return {};
}

base::Task<ReadResult<void>> read_content(std::optional<ContentRange> range, FetchContext context,
                                          std::span<std::uint8_t> destination, Address address) {
  context.options.decompress = 1;
  const ReadOptions options = context.options;
  std::optional<FetchedFragment> fragment;
  // The local store held something unusable, or failed: the fetch below asks it again, so that
  // a remote copy replaces it, or, without a remote, its failure is what the caller sees.
  bool ask_local_again = false;

  if (options.local_first && !is_zero_hash(address.hash)) {
    co_await wait_for_inflight_write(context.partition, address);
    auto local_task = get_with_retry(context.store, context.partition, address);
    auto local = co_await std::move(local_task);
    if (local) {
      const Fragment& header = local->header;
      const ContentRange whole = clamp_range(range, header.size_content);
      const bool fast = destination.size() == header.size_content && whole.start == 0 &&
                        whole.end == destination.size() &&
                        (!options.max_content_size || *options.max_content_size >= destination.size()) &&
                        header.is_compressed() && !header.is_fragment_list();
      if (fast) {
        auto decoded = decompress_fragment_into(header, local->payload.span(), destination);
        if (decoded && decoded->size_content == destination.size() &&
            (!options.verify || blake3_hash(destination) == address.hash)) {
          co_return ReadResult<void>{};
        }
      }
      auto decoded = decompress_and_verify(local->header, std::move(local->payload), address, true, options.verify);
      if (decoded) {
        fragment = std::move(*decoded);
      } else {
        ask_local_again = true;
      }
    } else if (!local.error().holds<error_set::AddressNotFound>()) {
      ask_local_again = true;
    }
  }

  if (!fragment) {
    ReadOptions fetch_options = options;
    fetch_options.local_first = ask_local_again ? 1 : 0;
    auto fetch = get_fragment(fetch_options, context.store, context.partition, address, context.session);
    auto fetched = co_await std::move(fetch);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    fragment = std::move(*fetched);
  }

  if (auto max = check_caller_max(options, fragment->header.size_content); !max) co_return max;
  const ContentRange clamped = clamp_range(range, fragment->header.size_content);
  if (clamped.empty()) co_return ReadResult<void>{};
  if (destination.size() != clamped.length()) {
    co_return std::unexpected(
        slice_error(fmt::format("unexpected size: slice {} vs range {}", destination.size(), clamped.length())));
  }
  if (fragment->header.is_fragment_list()) {
    // The expansion writes straight into the destination: it returns only once every task
    // that writes there has ended.
    auto expand = defragment_into(std::move(context), std::move(*fragment), address, clamped, destination, 0);
    co_return co_await std::move(expand);
  }
  auto slice = leaf_slice(*fragment, clamped);
  if (!slice) co_return std::unexpected(std::move(slice.error()));
  std::memcpy(destination.data(), slice->data(), slice->size());
  co_return ReadResult<void>{};
}

base::Task<ReadResult<Bytes>> content_bytes_of(std::optional<ContentRange> range, FetchContext context,
                                               FetchedFragment root, Address address) {
  if (auto max = check_caller_max(context.options, root.header.size_content); !max) {
    co_return std::unexpected(std::move(max.error()));
  }
  const ContentRange clamped = clamp_range(range, root.header.size_content);
  if (clamped.empty()) co_return Bytes{};
  if (!root.header.is_fragment_list()) co_return leaf_slice(root, clamped);
  if (auto fits = check_in_memory_size(clamped.length()); !fits) co_return std::unexpected(std::move(fits.error()));
  BytesMut buffer = BytesMut::uninit(clamped.length());
  std::span<std::uint8_t> target = buffer.span();
  context.options.decompress = 1;
  auto expand = defragment_into(std::move(context), std::move(root), address, clamped, target, 0);
  auto expanded = co_await std::move(expand);
  if (!expanded) co_return std::unexpected(std::move(expanded.error()));
  co_return std::move(buffer).freeze();
}

base::Task<ReadResult<ContentBytes>> read_content_bytes(std::optional<ContentRange> range, FetchContext context,
                                                        Address address) {
  context.options.decompress = 1;
  auto fetch = get_fragment(context.options, context.store, context.partition, address, context.session);
  auto fetched = co_await std::move(fetch);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  const Fragment header = fetched->header;
  auto bytes_task = content_bytes_of(range, std::move(context), std::move(*fetched), address);
  auto bytes = co_await std::move(bytes_task);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  co_return ContentBytes{header, std::move(*bytes)};
}

}  // namespace murv::storage
