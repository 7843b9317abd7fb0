#include "murv-revision/src/repository/repository_metadata.hpp"

#include <algorithm>

#include "murv-revision/src/records/record_keys.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;

namespace {

TypedKey metadata_key(const RepositoryContext& repository) {
  RepositoryId id{};
  std::copy(repository.partition.begin(), repository.partition.end(), id.begin());
  return repository_record_key("repository-metadata", id);
}

}  // namespace

MetadataBlob repository_metadata_blob(const RepositoryMetadataRecord& record) {
  MetadataBlob blob;
  blob.set_text("name", record.name);
  blob.set_text("description", record.description);
  blob.set("default-branch", record.default_branch, MetadataValueType::Context);
  blob.set_text("default-branch-name", record.default_branch_name);
  blob.set_text("creator", record.creator);
  blob.set_u64("created", record.created);
  return blob;
}

RepositoryMetadataRecord read_repository_metadata(const MetadataBlob& blob) {
  RepositoryMetadataRecord record;
  record.name = blob.text("name").value_or("");
  record.description = blob.text("description").value_or("");
  if (const auto* branch = blob.find("default-branch"); branch && branch->value.size() == 16) {
    std::copy(branch->value.begin(), branch->value.end(), record.default_branch.begin());
  }
  record.default_branch_name = blob.text("default-branch-name").value_or("");
  record.creator = blob.text("creator").value_or("");
  record.created = blob.u64("created").value_or(0);
  return record;
}

base::Task<es::Result<void, MetadataError>> store_repository_metadata(RepositoryContextHandle repository,
                                                                     storage::Hash hash) {
  if (!repository->write_token) co_return std::unexpected(es::make_error<MetadataError>(es::WriteRequired{}));
  const TypedKey key = metadata_key(*repository);
  auto stored = co_await repository->mutable_store->store(repository->partition, key.key, hash, key.type);
  if (!stored) co_return failure_forwarded<MetadataError>(std::move(stored));
  co_return es::Result<void, MetadataError>{};
}

base::Task<es::Result<RepositoryMetadataRecord, MetadataError>> load_repository_metadata(
    RepositoryContextHandle repository) {
  const TypedKey key = metadata_key(*repository);
  auto hash = co_await repository->mutable_store->load(repository->partition, key.key, key.type);
  if (!hash) co_return failure_forwarded<MetadataError>(std::move(hash));
  auto blob = co_await load_metadata(repository, *hash);
  if (!blob) co_return std::unexpected(std::move(blob).error());
  co_return read_repository_metadata(*blob);
}

}  // namespace murv::revision
