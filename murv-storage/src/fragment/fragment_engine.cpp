#include "murv-storage/src/fragment/fragment_engine.hpp"

#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "murv-storage/src/fragment/chunk_boundaries.hpp"
#include "murv-storage/src/fragment/fastcdc.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/fragment/store_fragment.hpp"

namespace murv::storage {
namespace {

using error_set::Result;

// Why a task gave no answer: it was cancelled, or it ended with an exception.
struct TaskFailure {
  std::string description;
  void write_message(std::string& out) const { out += description; }
  void write_debug(error_set::DebugWriter& w) const { w.write(description); }
};

TaskFailure describe(const base::JoinError& error) {
  if (error.cancelled()) return TaskFailure{"task was cancelled"};
  try {
    std::rethrow_exception(error.exception);
  } catch (const std::exception& e) {
    return TaskFailure{fmt::format("task failed: {}", e.what())};
  } catch (...) {
    return TaskFailure{"task failed"};
  }
}

std::optional<Hash> key_of(const std::shared_ptr<ResolveBinding>& binding) {
  if (!binding) return std::nullopt;
  return binding->key;
}

StoreFragmentRequest fragment_request(const WriteOptions& options, const WriteTarget& target, Bytes payload,
                                      const Address& address, const Fragment& header,
                                      std::optional<MemoryPermit> permit, std::optional<Hash> resolve_key) {
  return StoreFragmentRequest{std::move(payload), address,       header,         target.tracker,
                              target.counts,      target.partition, std::move(permit), target.store,
                              target.session,     resolve_key,   options.local_cache};
}

// Content above this size is cut on all workers, in segments of this size.
constexpr std::uint64_t kParallelCutThreshold = 8 << 20;
constexpr std::uint64_t kCutSegment = 2 << 20;

// A permit for `bytes`: carved from the held permit while it has enough, else acquired.
base::Task<MemoryPermit> permit_for(std::uint64_t bytes, std::optional<MemoryPermit>& held) {
  std::uint64_t count = memory_permit_count(bytes);
  if (held && held->count() >= count) co_return held->split(count);
  co_return co_await acquire_memory_permit(bytes);
}

}  // namespace

void ChunkJoin::collect(base::JoinResult<ChunkOutcome> outcome) {
  if (!outcome) {
    if (!first_error) {
      first_error = error_set::wrap_error_with_message<StorageError>(describe(outcome.error()), "task failure");
    }
    return;
  }
  if (!*outcome) {
    if (!first_error) first_error = std::move(outcome->error());
    return;
  }
  results.push_back(**outcome);
}

void ChunkJoin::collect_finished() {
  while (auto done = tasks.try_join_next()) collect(std::move(*done));
}

base::Task<Result<WriteResult, StorageError>> store_single_fragment(WriteOptions options, WriteTarget target,
                                                                    Bytes content,
                                                                    std::optional<MemoryPermit> permit) {
  Address address{blake3_hash(content.span()), target.context};
  std::uint64_t n = content.size();
  if (options.address_only) co_return WriteResult{address, n};
  Fragment header{options.header_flags(), static_cast<std::uint32_t>(n), n};
  if (!permit) permit = co_await acquire_memory_permit(n);
  co_return co_await store_fragment(
      fragment_request(options, target, std::move(content), address, header, std::move(permit), std::nullopt));
}

base::Task<ChunkOutcome> store_chunk_task(Bytes chunk, Fragment header, std::uint64_t index,
                                          std::uint64_t offset_content, std::optional<MemoryPermit> permit,
                                          WriteOptions options, WriteTarget target) {
  Address address{blake3_hash(chunk.span()), target.context};
  if (options.address_only) co_return ChunkResult{address, index, offset_content};
  auto stored = co_await store_fragment(
      fragment_request(options, target, std::move(chunk), address, header, std::move(permit), std::nullopt));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return ChunkResult{stored->address, index, offset_content, stored->stored_local, stored->stored_remote};
}

// Starts the store task of one chunk of in-memory content, once its permit is held.
base::Task<void> start_chunk(ChunkJoin& join, std::uint64_t index, const ChunkRange& range, const Bytes& content,
                             const WriteOptions& options, const WriteTarget& target,
                             std::optional<MemoryPermit>& held) {
  std::uint64_t length = range.end - range.start;
  Fragment header{options.header_flags(), static_cast<std::uint32_t>(length), length};
  std::optional<MemoryPermit> permit;
  if (!options.address_only) permit = co_await permit_for(length, held);
  join.tasks.spawn(store_chunk_task(content.slice(range.start, length), header, index, range.start,
                                    std::move(permit), options, target));
}

// Cuts large content-defined content on all workers: each segment's chain of cuts is a task,
// and chunks are started as soon as the chains before them have been joined, so storing
// overlaps with cutting. Returns the number of chunks started.
base::Task<std::uint64_t> start_chunks_cut_in_parallel(ChunkJoin& join, const Bytes& content,
                                                       const WriteOptions& options, const WriteTarget& target,
                                                       std::optional<MemoryPermit>& held) {
  const FastCdcParams& params = content_defined_params();
  std::vector<std::uint64_t> segment_starts;
  for (std::uint64_t start = 0; start < content.size(); start += kCutSegment) segment_starts.push_back(start);
  using Chain = std::pair<std::size_t, std::vector<std::uint64_t>>;
  base::JoinSet<Chain> chains;
  auto stop_of = [&](std::size_t k) {
    return k + 1 < segment_starts.size() ? segment_starts[k + 1] : content.size();
  };
  for (std::size_t k = 0; k < segment_starts.size(); ++k) {
    chains.spawn([](Bytes bytes, std::size_t index, std::uint64_t start, std::uint64_t stop,
                    const FastCdcParams& p) -> base::Task<Chain> {
      co_return Chain{index, cut_chain(bytes.span(), start, stop, p)};
    }(content, k, segment_starts[k], stop_of(k), params));
  }
  CutChainJoiner joiner(content.span(), segment_starts, params);
  std::vector<std::optional<std::vector<std::uint64_t>>> arrived(segment_starts.size());
  std::size_t next = 0;
  std::uint64_t start = 0;
  std::uint64_t count = 0;
  auto take_ready = [&]() -> base::Task<void> {
    for (; next < arrived.size() && arrived[next]; ++next) {
      for (std::uint64_t length : joiner.add_chain(std::move(*arrived[next]))) {
        co_await start_chunk(join, count++, ChunkRange{start, start + length}, content, options, target, held);
        start += length;
      }
    }
  };
  while (auto done = co_await chains.join_next()) {
    if (done->has_value()) {
      arrived[(*done)->first] = std::move((*done)->second);
    } else {
      // A chain task that did not finish: its chain is cut here instead, after the others.
      for (std::size_t k = 0; k < arrived.size(); ++k) {
        if (!arrived[k] && chains.empty()) arrived[k] = cut_chain(content.span(), segment_starts[k], stop_of(k), params);
      }
    }
    co_await take_ready();
  }
  for (std::size_t k = 0; k < arrived.size(); ++k) {
    if (!arrived[k] && k >= next) arrived[k] = cut_chain(content.span(), segment_starts[k], stop_of(k), params);
  }
  co_await take_ready();
  co_return count;
}

base::Task<Result<WriteResult, StorageError>> store_content(WriteOptions options, WriteTarget target, Bytes content,
                                                            std::optional<MemoryPermit> held,
                                                            std::shared_ptr<ResolveBinding> binding) {
  ChunkingMode mode = ChunkingMode::from_fixed_chunk_size(options.fixed_chunk_size);
  ChunkJoin join;
  std::uint64_t chunk_count = 0;
  if (mode.content_defined() && content.size() >= kParallelCutThreshold) {
    chunk_count = co_await start_chunks_cut_in_parallel(join, content, options, target, held);
  } else {
    // Chunks are cut while earlier ones are stored; each waits for its permit before the next
    // is started, so memory, not the content's size, bounds what is in flight.
    ChunkRangeCutter cutter(content.span(), mode);
    while (auto range = cutter.next()) {
      if (range->start == 0 && range->end == content.size()) {
        // One chunk: stored as a plain fragment, without a task or a list.
        std::optional<MemoryPermit> permit;
        if (!options.address_only) permit = co_await permit_for(content.size(), held);
        Address address{blake3_hash(content.span()), target.context};
        if (options.address_only) co_return WriteResult{address, content.size()};
        Fragment header{options.header_flags(), static_cast<std::uint32_t>(content.size()), content.size()};
        auto stored = co_await store_fragment(
            fragment_request(options, target, content, address, header, std::move(permit), key_of(binding)));
        if (stored && binding && stored->key_bound_remotely) binding->bound.store(true);
        co_return stored;
      }
      co_await start_chunk(join, chunk_count++, *range, content, options, target, held);
    }
  }
  held.reset();
  co_return co_await finish_chunked_write(std::move(join), chunk_count, content.size(), options, std::move(target),
                                          std::move(binding));
}

base::Task<Result<WriteResult, StorageError>> finish_chunked_write(ChunkJoin join, std::uint64_t chunk_count,
                                                                   std::uint64_t content_size, WriteOptions options,
                                                                   WriteTarget target,
                                                                   std::shared_ptr<ResolveBinding> binding) {
  // Every task is waited for, also after an error, so that none outlives the write.
  while (auto done = co_await join.tasks.join_next()) join.collect(std::move(*done));
  if (join.first_error) co_return std::unexpected(std::move(*join.first_error));
  if (chunk_count == 0) {
    co_return std::unexpected(error_set::new_internal_error<StorageError>(
        fmt::format("no chunks were written for {} bytes of content", content_size)));
  }
  MemoryPermit list_permit = co_await acquire_memory_permit(chunk_count * kFragmentListEntrySize);
  BytesMut payload = BytesMut::uninit(chunk_count * kFragmentListEntrySize);
  bool all_local = true;
  bool all_remote = true;
  // Placed by chunk number, so the list is in content order whatever order the tasks ended in.
  for (const ChunkResult& result : join.results) {
    if (result.index >= chunk_count) std::abort();
    write_list_entry(payload.data() + result.index * kFragmentListEntrySize,
                     FragmentListEntry{result.address.hash, result.offset_content});
    all_local = all_local && result.stored_local;
    all_remote = all_remote && result.stored_remote;
  }
  // A key is bound to the content only when every chunk is on the remote.
  if (!all_remote) binding.reset();
  auto stored = co_await store_fragment_list(options, std::move(target), std::move(payload).freeze(), content_size,
                                             std::move(list_permit), std::move(binding));
  if (stored) {
    stored->stored_local = stored->stored_local && all_local;
    stored->stored_remote = stored->stored_remote && all_remote;
  }
  co_return stored;
}

base::Task<Result<WriteResult, StorageError>> store_fragment_list(WriteOptions options, WriteTarget target,
                                                                  Bytes payload, std::uint64_t content_size,
                                                                  MemoryPermit held,
                                                                  std::shared_ptr<ResolveBinding> binding) {
  const std::uint32_t list_flags = fragment_flags::kFragmentList | options.header_flags();
  if (payload.size() <= FRAGMENT_SIZE_THRESHOLD) {
    Address address{blake3_hash(payload.span()), target.context};
    if (options.address_only) co_return WriteResult{address, content_size};
    Fragment header{list_flags, static_cast<std::uint32_t>(payload.size()), content_size};
    auto stored = co_await store_fragment(
        fragment_request(options, target, std::move(payload), address, header, std::move(held), key_of(binding)));
    if (stored && binding && stored->key_bound_remotely) binding->bound.store(true);
    co_return stored;
  }

  const std::uint64_t entries = payload.size() / kFragmentListEntrySize;
  const std::uint64_t pieces = (entries + kMaxFragmentListEntries - 1) / kMaxFragmentListEntries;
  const std::uint64_t list_start = read_list_entry(payload.data()).offset_content;
  std::optional<MemoryPermit> remaining(std::move(held));
  ChunkJoin join;
  std::uint64_t piece_offset = list_start;
  for (std::uint64_t k = 0; k < pieces; ++k) {
    std::uint64_t first_entry = k * kMaxFragmentListEntries;
    std::uint64_t count = std::min<std::uint64_t>(kMaxFragmentListEntries, entries - first_entry);
    Bytes piece = payload.slice(first_entry * kFragmentListEntrySize, count * kFragmentListEntrySize);
    std::uint64_t first = read_list_entry(piece.data()).offset_content;
    std::uint64_t end = k + 1 < pieces
                            ? read_list_entry(payload.data() + (first_entry + count) * kFragmentListEntrySize).offset_content
                            : list_start + content_size;
    Fragment header{list_flags, static_cast<std::uint32_t>(piece.size()), end - first};
    std::optional<MemoryPermit> permit;
    if (!options.address_only) permit = co_await permit_for(piece.size(), remaining);
    join.tasks.spawn(store_chunk_task(std::move(piece), header, k, piece_offset, std::move(permit), options, target));
    piece_offset += end - first;
  }
  // What the pieces did not take goes back before this write waits for more, so that it never
  // waits on the memory limiter while holding permits it no longer needs.
  remaining.reset();
  MemoryPermit parent_permit = co_await acquire_memory_permit(pieces * kFragmentListEntrySize);
  while (auto done = co_await join.tasks.join_next()) join.collect(std::move(*done));
  if (join.first_error) co_return std::unexpected(std::move(*join.first_error));

  BytesMut parent = BytesMut::uninit(pieces * kFragmentListEntrySize);
  bool all_local = true;
  bool all_remote = true;
  for (const ChunkResult& result : join.results) {
    write_list_entry(parent.data() + result.index * kFragmentListEntrySize,
                     FragmentListEntry{result.address.hash, result.offset_content});
    all_local = all_local && result.stored_local;
    all_remote = all_remote && result.stored_remote;
  }
  if (!all_remote) binding.reset();
  auto stored = co_await store_fragment_list(options, std::move(target), std::move(parent).freeze(), content_size,
                                             std::move(parent_permit), std::move(binding));
  if (stored) {
    stored->stored_local = stored->stored_local && all_local;
    stored->stored_remote = stored->stored_remote && all_remote;
  }
  co_return stored;
}

}  // namespace murv::storage
