#include "murv-storage/src/local/immutable/bucket_tables.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "murv-storage/src/local/immutable/store_rules.hpp"

namespace murv::storage {

BucketSearch search(const BucketTables& t, const Partition& partition, const Address& address, SearchDepth depth) {
  base::IndexSearch found = base::growvec_search(t, std::span<const std::uint8_t, 32>(address.hash),
                                                 std::span<const std::uint8_t, 16>(partition),
                                                 std::span<const std::uint8_t, 16>(address.context),
                                                 static_cast<base::IndexSearchMode>(depth));
  return BucketSearch{found.position, found.insertion_point, static_cast<MatchKind>(found.status)};
}

void insert_entry(BucketTables& t, std::size_t insert_at, const ImmutableStoreEntry& entry) {
  base::sorted_table_add(t, insert_at, entry);
}

BucketTables tables_from_entries(std::span<const ImmutableStoreEntry> entries) {
  BucketTables t;
  std::vector<std::uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return compare_entries(entries[a], entries[b]) < 0; });
  for (const auto& e : entries) growvec_push(t.records, e);
  for (std::uint32_t n : order) growvec_push(t.order, n);
  return t;
}

// ---- put ----------------------------------------------------------------

PutPlan plan_put(BucketTables& t, const PutRequest& request) {
  PutPlan plan;
  plan.search = search(t, request.partition, request.address, SearchDepth::Full);
  plan.record = ImmutableData{.flags = request.flags,
                              .size_payload = request.size_payload,
                              .size_content = request.size_content};
  auto write_or_record = [&] {
    plan.kind = request.has_payload ? PutPlan::Kind::WritePayload : PutPlan::Kind::RecordOnly;
    return plan;
  };
  if (plan.search.kind == MatchKind::MatchNone) return write_or_record();

  ImmutableStoreEntry& held = entry_at_mut(t, plan.search.found);
  if (held.data.size_content != request.size_content) {
    if (!is_obliterated(held.data)) {
      plan.kind = PutPlan::Kind::Collision;
      plan.held_size_content = held.data.size_content;
      return plan;
    }
    plan.overwrote_tombstone = true;
  }
  if (plan.search.kind == MatchKind::MatchFull) {
    // A tombstone keeps exactly its flags until a payload replaces it.
    if (!is_obliterated(held.data) && ((request.flags ^ held.data.flags) & RECORD_FLAG_MASK) != 0) {
      held.data.flags = (held.data.flags & PAYLOAD_FLAG_MASK) | (request.flags & RECORD_FLAG_MASK);
      plan.changed = true;
    }
    if ((!request.force && held.data.pack_file != 0) || !request.has_payload) {
      plan.kind = PutPlan::Kind::Complete;
      return plan;
    }
  }
  if (request.force && request.has_payload) return write_or_record();
  if (held.data.pack_file != 0) {
    plan.kind = PutPlan::Kind::SharePayload;
    plan.record.pack_file = held.data.pack_file;
    plan.record.pack_offset = held.data.pack_offset;
    plan.record.size_payload = held.data.size_payload;
    // Payload bits from the held record, record bits from the request, and
    // the local-payload bit as every copy of a location sets it.
    plan.record.flags = moved_payload_flags(held.data.flags, request.flags, held.data.pack_file);
    return plan;
  }
  return write_or_record();
}

void spread_location(BucketTables& t, std::size_t position, const ImmutableData& record) {
  if (record.pack_file == 0) return;
  const Hash hash = entry_at(t, position).address.hash;
  for_each_same_hash(t, position, hash, [&](std::size_t p) {
    ImmutableData& d = entry_at_mut(t, p).data;
    if (is_obliterated(d)) return;
    if (d.pack_file == record.pack_file && d.pack_offset == record.pack_offset) return;
    d.size_payload = record.size_payload;
    d.pack_offset = record.pack_offset;
    d.pack_file = record.pack_file;
    d.flags = moved_payload_flags(record.flags, d.flags, record.pack_file);
  });
}

void record_put(BucketTables& t, const PutRequest& request, const PutPlan& plan, const ImmutableData& record) {
  std::size_t position;
  if (plan.search.kind == MatchKind::MatchFull) {
    position = plan.search.found;
    entry_at_mut(t, position).data = record;
  } else {
    position = plan.search.insert_at;
    insert_entry(t, position, ImmutableStoreEntry{request.address, request.partition, record});
  }
  spread_location(t, position, record);
}

// ---- copy ---------------------------------------------------------------

namespace {
std::optional<std::size_t> choose_copy_source(const BucketTables& t, const Partition& partition,
                                              const Address& source) {
  const bool by_hash = is_zero(source.context);
  if (!by_hash) {
    BucketSearch s = search(t, partition, source, SearchDepth::Full);
    if (s.kind == MatchKind::MatchFull && !is_obliterated(entry_at(t, s.found).data)) return s.found;
    return std::nullopt;
  }
  BucketSearch s = search(t, partition, source, SearchDepth::Partition);
  if (s.kind < MatchKind::MatchPartition) return std::nullopt;
  auto in_run = [&](std::size_t p) {
    const auto& e = entry_at(t, p);
    return e.address.hash == source.hash && e.partition == partition;
  };
  std::optional<std::size_t> first_live;
  auto examine = [&](std::size_t p) -> bool {
    const ImmutableData& d = entry_at(t, p).data;
    if (is_obliterated(d)) return false;
    if (d.pack_file != 0) return true;
    if (!first_live) first_live = p;
    return false;
  };
  if (examine(s.found)) return s.found;
  std::size_t n = bucket_entry_count(t);
  bool back_open = true;
  bool forward_open = true;
  for (std::size_t step = 1; back_open || forward_open; ++step) {
    if (back_open) {
      if (step > s.found || !in_run(s.found - step)) {
        back_open = false;
      } else if (examine(s.found - step)) {
        return s.found - step;
      }
    }
    if (forward_open) {
      if (s.found + step >= n || !in_run(s.found + step)) {
        forward_open = false;
      } else if (examine(s.found + step)) {
        return s.found + step;
      }
    }
  }
  return first_live;
}
}  // namespace

CopyOutcome copy_record(BucketTables& t, const Partition& source_partition, const Address& source,
                        const Partition& target_partition, const Context& target_context, bool mark_sticky,
                        std::uint64_t now) {
  std::optional<std::size_t> chosen = choose_copy_source(t, source_partition, source);
  if (!chosen) return CopyOutcome::SourceMissing;
  const ImmutableData src = entry_at(t, *chosen).data;
  Address target{source.hash, target_context};
  BucketSearch s = search(t, target_partition, target, SearchDepth::Full);
  std::uint32_t sticky = mark_sticky ? FLAG_STICKY : 0;
  if (s.kind == MatchKind::MatchFull) {
    ImmutableData& d = entry_at_mut(t, s.found).data;
    ImmutableData updated = d;
    updated.flags = moved_payload_flags(src.flags, d.flags, src.pack_file) | sticky;
    updated.size_payload = src.size_payload;
    updated.size_content = src.size_content;
    updated.pack_offset = src.pack_offset;
    updated.pack_file = src.pack_file;
    if (updated == d) return CopyOutcome::Unchanged;
    updated.last_access = now;
    d = updated;
    return CopyOutcome::Changed;
  }
  ImmutableData d{.flags = moved_payload_flags(src.flags, 0, src.pack_file) | sticky,
                  .size_payload = src.size_payload,
                  .size_content = src.size_content,
                  .pack_offset = src.pack_offset,
                  .pack_file = src.pack_file,
                  .last_access = now};
  insert_entry(t, s.insert_at, ImmutableStoreEntry{target, target_partition, d});
  return CopyOutcome::Changed;
}

// ---- obliterate ---------------------------------------------------------

bool has_live_reference(const BucketTables& t, std::size_t position) {
  bool live = false;
  for_each_same_hash(t, position, entry_at(t, position).address.hash, [&](std::size_t p) {
    if (!is_tombstone(entry_at(t, p).data)) live = true;
  });
  return live;
}

// ---- fan-out ------------------------------------------------------------

std::vector<BucketTables> split_tables(std::vector<BucketTables*> old_buckets, std::uint64_t level,
                                       std::uint32_t (*bucket_of)(std::uint64_t, std::uint8_t)) {
  std::vector<std::vector<ImmutableStoreEntry>> lists(level);
  for (BucketTables* old : old_buckets) {
    for (const ImmutableStoreEntry& e : growvec_iter(old->records)) {
      lists[bucket_of(level, e.address.hash[1])].push_back(e);
    }
    *old = BucketTables{};  // chunks go back before the new buckets fill
  }
  std::vector<BucketTables> out;
  out.reserve(level);
  for (auto& list : lists) out.push_back(tables_from_entries(list));
  return out;
}

// ---- eviction -----------------------------------------------------------

std::size_t count_evictable(const BucketTables& t, bool sticky_only) {
  std::size_t n = 0;
  for (const ImmutableStoreEntry& e : growvec_iter(t.records)) n += evictable(e, sticky_only) ? 1 : 0;
  return n;
}

std::size_t evict_oldest(BucketTables& t, std::uint64_t budget, bool sticky_only) {
  std::vector<std::uint64_t> access;
  for (const ImmutableStoreEntry& e : growvec_iter(t.records)) {
    if (evictable(e, sticky_only)) access.push_back(e.data.last_access);
  }
  if (access.size() <= budget) return 0;
  std::uint64_t cutoff = eviction_cutoff(access, access.size() - budget);
  return retain_entries(t, [&](const ImmutableStoreEntry& e) {
    return !evictable(e, sticky_only) || e.data.last_access > cutoff;
  });
}

// ---- compaction ---------------------------------------------------------

std::size_t move_rewritten_records(BucketTables& t, std::span<const RewrittenPayload> rewritten,
                                   std::uint32_t pack_file) {
  std::size_t stuck = 0;
  std::size_t r = 0;
  std::size_t n = bucket_entry_count(t);
  for (std::size_t p = 0; p < n; ++p) {
    ImmutableStoreEntry& e = entry_at_mut(t, p);
    while (r < rewritten.size() && rewritten[r].hash < e.address.hash) ++r;
    if (r < rewritten.size() && rewritten[r].hash == e.address.hash && !is_obliterated(e.data)) {
      const RewrittenPayload& to = rewritten[r];
      e.data.flags = moved_payload_flags(to.flags, e.data.flags, to.pack_file);
      e.data.size_payload = to.size_payload;
      e.data.pack_offset = to.pack_offset;
      e.data.pack_file = to.pack_file;
      continue;
    }
    if (e.data.pack_file == pack_file) ++stuck;
  }
  return stuck;
}

namespace {
bool size_eviction_eligible(const ImmutableStoreEntry& e, bool sticky_only) {
  return e.data.pack_file != 0 && !is_obliterated(e.data) && (!sticky_only || (e.data.flags & FLAG_STICKY) != 0);
}
using PayloadKey = std::pair<std::uint32_t, std::uint32_t>;
}  // namespace

std::vector<PayloadUse> eligible_payloads(const BucketTables& t, bool sticky_only) {
  std::map<PayloadKey, PayloadUse> table;
  for (const ImmutableStoreEntry& e : growvec_iter(t.records)) {
    if (!size_eviction_eligible(e, sticky_only)) continue;
    PayloadUse& use = table[{e.data.pack_file, e.data.pack_offset}];
    use = PayloadUse{e.data.pack_file, e.data.pack_offset, e.data.size_payload, e.data.last_access};
  }
  std::vector<PayloadUse> out;
  out.reserve(table.size());
  for (auto& [key, use] : table) out.push_back(use);
  return out;
}

std::pair<std::uint64_t, std::uint64_t> orphan_payloads(BucketTables& t, std::uint64_t cutoff, bool sticky_only) {
  // Decide per payload, so that records sharing one payload go together.
  std::map<PayloadKey, PayloadUse> table;
  for (const PayloadUse& use : eligible_payloads(t, sticky_only)) table[{use.pack_file, use.pack_offset}] = use;
  std::uint64_t payloads = 0;
  std::uint64_t bytes = 0;
  for (auto& [key, use] : table) {
    if (use.last_access > cutoff) continue;
    payloads += 1;
    bytes += use.size_payload;
  }
  std::size_t n = growvec_len(t.records);
  for (std::size_t i = 0; i < n; ++i) {
    ImmutableStoreEntry& e = growvec_get_mut(t.records, i);
    if (!size_eviction_eligible(e, sticky_only)) continue;
    auto it = table.find({e.data.pack_file, e.data.pack_offset});
    if (it == table.end() || it->second.last_access > cutoff) continue;
    e.data.pack_file = 0;
    e.data.pack_offset = 0;
    e.data.flags &= ~FLAG_LOCAL_PAYLOAD;
  }
  return {payloads, bytes};
}

}  // namespace murv::storage
