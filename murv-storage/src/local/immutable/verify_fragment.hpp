// The store side of checking one fragment for the repository verify call:
// every association of the address found in its bucket, every distinct
// payload read and compared with the hash, and with heal the associations
// whose payload proved bad dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "murv-storage/src/local/immutable/immutable_store.hpp"

namespace murv::storage {

struct FragmentMatch {
  std::uint64_t slot = 0;   // position in index order
  std::uint64_t index = 0;  // position in the entry table
  ImmutableStoreEntry entry;
};

struct FragmentVerifyReport {
  std::uint64_t group = 0;
  std::uint64_t bucket = 0;
  std::string index_path;
  std::uint64_t entry_count = 0;
  std::uint64_t packfile_entry_count = 0;  // distinct ImmutableData values among the matches
  std::vector<FragmentMatch> matches;
  std::optional<std::string> error;  // the last payload failure
};

// `depth` Full looks up only (partition, address); Hash every association of
// the hash in every partition.
Task<error_set::Result<FragmentVerifyReport, StoreError>> verify_local_fragment(std::shared_ptr<ImmutableStore> store,
                                                                               Address address, Partition partition,
                                                                               SearchDepth depth, bool heal);

}  // namespace murv::storage
