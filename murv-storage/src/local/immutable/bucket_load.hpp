// Reading a bucket file into memory on first use. An undecodable file is set
// aside under another name (never deleted) and the bucket goes on empty; its
// group is then left alone by compaction, whose pack files may hold the only
// copies of the lost entries' payloads.
#pragma once

#include <filesystem>
#include <optional>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

inline constexpr std::string_view IMMUTABLE_LOG_TARGET = "murv_storage::local::immutable_store";

struct LoadedBucket {
  BucketTables tables;
  bool legacy = false;     // version 1 or 2: payloads still in the old store-wide pack store
  bool converted = false;  // a legacy layout with records: write it anew
};

// Reads and checks one bucket file; a missing file is an empty bucket. A
// corrupt file is set aside and reported as an empty bucket.
Task<error_set::Result<LoadedBucket, StoreError>> read_bucket_file(const std::filesystem::path& store_dir,
                                                                   IndexGroup& group, std::uint32_t b);

// Whether any bucket file below the index folder has a layout older than 4.
bool has_legacy_bucket_files(const std::filesystem::path& index_dir);

// Whether a group folder holds bucket files that were set aside; true also
// when the folder cannot be listed.
Task<bool> group_has_set_aside_buckets(std::filesystem::path group_dir);

}  // namespace murv::storage
