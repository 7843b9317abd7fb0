// Small numeric rules of the store, kept apart so that they are plain
// functions: the fan-out growth of a group, the eviction budget and cutoff,
// the compaction resume point file and the name of a set-aside bucket file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murv::storage {

// The level a group grows to when its largest changed bucket holds `largest`
// entries; `level` when it does not grow. Levels are 1, 32, 64, 128 or 256.
std::uint64_t grown_level(std::uint64_t level, std::uint64_t largest, std::uint64_t bucket_limit);

// Entries one bucket of a group of `level` buckets may keep: `percent` of the
// capacity spread evenly over 256 groups.
std::uint64_t eviction_bucket_budget(std::uint64_t percent, std::uint64_t capacity, std::uint64_t level);
// Percentages outside 1..99 fall back to `fallback`.
std::uint64_t checked_percent(std::uint64_t percent, std::uint64_t fallback);

// The largest of the k smallest values (k >= 1, k <= values.size()): every
// value up to it is evicted.
std::uint64_t eviction_cutoff(std::span<const std::uint64_t> values, std::size_t k);

// The compactor's resume point file "compact": the next group, 8 bytes LE.
std::array<std::uint8_t, 8> encode_resume_point(std::uint64_t group);
std::optional<std::uint64_t> decode_resume_point(std::span<const std::uint8_t> bytes);

// Name under which an undecodable bucket file is kept for inspection. It does
// not start with "index_", so neither the level scan nor the legacy scan
// takes it for a bucket file.
std::string quarantine_name(std::uint32_t bucket, std::uint64_t unix_seconds, unsigned attempt);
bool is_quarantine_name(std::string_view name);

}  // namespace murv::storage
