#include "murv-storage/src/read/region_read.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/read/defragment_into.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"

namespace murv::storage {

namespace {

constexpr const char* kLog = "murv_storage::read";

ReadError oversized(std::uint64_t needed, std::uint64_t capacity,
                    std::source_location where = std::source_location::current()) {
  return error_set::make_error<ReadError>(
      error_set::Oversized{fmt::format("content of {} bytes exceeds the {} byte destination buffer", needed, capacity)},
      where);
}

bool region_holds(std::span<const std::uint8_t> region, std::uint64_t n) {
  return region.data() != nullptr && region.size() >= n;
}

// A leaf that does not fill the window its entry gives it is not the fragment the list means.
bool leaf_fits(const std::optional<ChildWindow>& expected, std::uint64_t content_length) {
  return !expected || content_length == expected->window.length();
}

FragmentRead not_read(const Fragment& header = {}) { return FragmentRead{false, header, 0}; }

// Step 5 of read_fragment_into: the payload is in hand, not yet in the region.
base::Task<ReadResult<FragmentRead>> place_payload(FetchContext context, std::span<std::uint8_t> region,
                                                   Address address, std::uint64_t depth, Fragment header,
                                                   Bytes payload, std::optional<ChildWindow> expected) {
  const bool verify = context.options.verify != 0;
  const std::uint64_t n = header.size_content;
  if (header.is_compressed()) {
    if (!region_holds(region, n)) co_return std::unexpected(oversized(n, region.size()));
    if (header.is_fragment_list() || !leaf_fits(expected, n)) co_return not_read(header);
    auto decoded = decompress_fragment_into(header, payload.span(), region);
    if (!decoded) {
      MURV_LOG_DEBUG(kLog, "Fragment {} failed decompression into caller buffer: {}", hash_text(address.hash),
                     decoded.error().debug_text());
      co_return not_read(header);
    }
    if (verify && !verify_in_region(n, address, region)) co_return not_read(header);
    co_return FragmentRead{true, header, n};
  }
  if (header.is_fragment_list()) {
    auto list = decompress_and_verify(header, std::move(payload), address, true, verify);
    if (!list) {
      MURV_LOG_DEBUG(kLog, "Fragment {} failed to open as a list: {}", hash_text(address.hash),
                     list.error().debug_text());
      co_return not_read(header);
    }
    if (expected) {
      FragmentListView view(list->payload, list->header.size_content, address.context);
      if (!check_sublist(expected->entry, view, expected->window)) co_return not_read(header);
    }
    auto expand = read_range_into(std::nullopt, context, std::move(*list), region, address, depth);
    auto written = co_await std::move(expand);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return FragmentRead{true, header, *written};
  }
  if (header.size_payload != n || payload.size() != n || !leaf_fits(expected, n)) co_return not_read(header);
  auto copied = copy_into_region(payload.span(), region);
  if (!copied) co_return std::unexpected(std::move(copied.error()));
  if (verify && !verify_in_region(n, address, region)) co_return not_read(header);
  co_return FragmentRead{true, header, *copied};
}

}  // namespace

bool verify_in_region(std::uint64_t n, const Address& address, std::span<const std::uint8_t> region) {
  if (!region_holds(region, n)) {
    MURV_LOG_DEBUG(kLog, "Fragment {} claims {} bytes of content, more than its destination holds",
                   hash_text(address.hash), n);
    return false;
  }
  const Hash got = blake3_hash(region.first(n));
  if (got != address.hash) {
    MURV_LOG_DEBUG(kLog, "Fragment {} failed verification in caller buffer, got {}", hash_text(address.hash),
                   hash_text(got));
    return false;
  }
  return true;
}

ReadResult<std::uint64_t> copy_into_region(std::span<const std::uint8_t> source, std::span<std::uint8_t> region) {
  if (!region_holds(region, source.size())) return std::unexpected(oversized(source.size(), region.size()));
  if (!source.empty()) std::memcpy(region.data(), source.data(), source.size());
  return source.size();
}

base::Task<ReadResult<FragmentRead>> read_fragment_into(FetchContext context, std::span<std::uint8_t> region,
                                                        Address address, std::uint64_t depth, bool local_only,
                                                        std::optional<ChildWindow> expected) {
  context.options.decompress = 1;
  const ReadOptions& options = context.options;
  const bool verify = options.verify != 0;
  std::optional<FetchedFragment> in_hand;

  if (options.local_first) {
    auto local = co_await context.store->get_into(context.partition, address, region);
    if (local) {
      const Fragment header = local->header;
      if (!local->payload) {
        // The store has placed a plain leaf at the region's start.
        const std::uint64_t n = header.size_content;
        if (header.is_fragment_list() || !leaf_fits(expected, n)) co_return not_read(header);
        if (options.max_content_size && n > *options.max_content_size) co_return not_read(header);
        if (verify && !verify_in_region(n, address, region)) co_return not_read(header);
        co_return FragmentRead{true, header, n};
      }
      in_hand = FetchedFragment{header, std::move(*local->payload)};
    } else if (local.error().holds<error_set::Oversized>()) {
      co_return std::unexpected(
          error_set::forward<ReadError>(std::move(local), "reading the content into the caller's buffer").error());
    }
  }

  if (!in_hand) {
    if (local_only || !options.read_remote || !context.session) co_return not_read();
    ReadOptions stored_form = options;
    stored_form.decompress = 0;
    stored_form.verify = 0;
    stored_form.local_first = 0;
    auto fetch = get_fragment(stored_form, context.store, context.partition, address, context.session);
    auto fetched = co_await std::move(fetch);
    if (!fetched) co_return not_read();
    if (auto sizes = check_fragment_payload_length(fetched->header, fetched->payload.size()); !sizes) {
      MURV_LOG_DEBUG(kLog, "Fragment {} arrived with sizes its payload does not match: {}", hash_text(address.hash),
                     sizes.error().debug_text());
      co_return not_read(fetched->header);
    }
    in_hand = std::move(*fetched);
  }

  if (options.max_content_size && in_hand->header.size_content > *options.max_content_size) {
    co_return not_read(in_hand->header);
  }
  auto place = place_payload(std::move(context), region, address, depth, in_hand->header,
                             std::move(in_hand->payload), std::move(expected));
  co_return co_await std::move(place);
}

base::Task<ReadResult<std::uint64_t>> read_range_into(std::optional<ContentRange> range, FetchContext context,
                                                      FetchedFragment fragment, std::span<std::uint8_t> region,
                                                      Address address, std::uint64_t depth) {
  const ContentRange clamped = clamp_range(range, fragment.header.size_content);
  if (clamped.empty()) co_return 0;
  if (!fragment.header.is_fragment_list()) {
    if (fragment.payload.size() < clamped.end) {
      co_return std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
          "content range {}..{} reaches past the {} byte root", clamped.start, clamped.end, fragment.payload.size())));
    }
    co_return copy_into_region(fragment.payload.span().subspan(clamped.start, clamped.length()), region);
  }
  if (!region_holds(region, clamped.length())) co_return std::unexpected(oversized(clamped.length(), region.size()));
  auto expand = defragment_into(std::move(context), std::move(fragment), address, clamped,
                                region.first(clamped.length()), depth);
  auto expanded = co_await std::move(expand);
  if (!expanded) co_return std::unexpected(std::move(expanded.error()));
  co_return clamped.length();
}

}  // namespace murv::storage
