#pragma once
// The "repository-metadata" record: the hash of the repository's metadata blob (name,
// description, default branch, creator, creation time).

#include <cstdint>
#include <optional>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/metadata/metadata_blob.hpp"
#include "murv-revision/src/repository/identifiers.hpp"

namespace murv::revision {

struct RepositoryMetadataRecord {
  std::string name;
  std::string description;
  Id16 default_branch{};
  std::string default_branch_name;
  std::string creator;
  std::uint64_t created = 0;
  friend bool operator==(const RepositoryMetadataRecord&, const RepositoryMetadataRecord&) = default;
};

MetadataBlob repository_metadata_blob(const RepositoryMetadataRecord& record);
RepositoryMetadataRecord read_repository_metadata(const MetadataBlob& blob);

// Needs the write token.
base::Task<error_set::Result<void, MetadataError>> store_repository_metadata(RepositoryContextHandle repository,
                                                                            storage::Hash hash);
// From the local stores.
base::Task<error_set::Result<RepositoryMetadataRecord, MetadataError>> load_repository_metadata(
    RepositoryContextHandle repository);

}  // namespace murv::revision
