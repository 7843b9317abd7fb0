#include "murv-revision/src/records/typed_records.hpp"

#include <algorithm>
#include <string_view>

#include "murv-base/src/log/log.hpp"
#include "murv-error-set/src/text/utf8.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kLogTarget = "murv_revision::store::mutable";

bool all_zero(auto first, auto last) {
  return std::all_of(first, last, [](std::uint8_t b) { return b == 0; });
}

bool entry_of_size(const MetadataEntries& entries, const char* name, std::size_t size) {
  auto found = entries.find(name);
  return found != entries.end() && found->second.size() == size;
}

bool entry_is_text(const MetadataEntries& entries, const char* name) {
  auto found = entries.find(name);
  return found != entries.end() &&
         error_set::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(found->second.data()),
                                                   found->second.size()));
}

}  // namespace

std::optional<MutableKeyType> metadata_kind(const MetadataEntries& entries) {
  if (entries.contains("stack") || entry_of_size(entries, "parent", 16) || entry_of_size(entries, "branch-point", 32) ||
      entry_is_text(entries, "category") || entry_of_size(entries, "protect", 1)) {
    return MutableKeyType::BranchMetadata;
  }
  if (entry_of_size(entries, "default-branch", 16) || entry_is_text(entries, "description")) {
    return MutableKeyType::RepositoryMetadata;
  }
  return std::nullopt;
}

base::Task<MutableKeyType> classify_immutable_record(RecordProbe& probe, const MutableKey& key,
                                                     const MutableValue& value) {
  const std::string key_text = to_hex_string(key);
  storage::Hash hash{};
  std::copy(value.begin(), value.end(), hash.begin());
  if (auto entries = co_await probe.metadata_entries(hash)) {
    if (auto kind = metadata_kind(*entries)) {
      if (*kind == MutableKeyType::BranchMetadata) {
        MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be branch metadata", key_text);
      } else {
        MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be repository metadata", key_text);
      }
      co_return *kind;
    }
  }
  if (co_await probe.is_revision_state(hash)) {
    MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be branch latest pointer", key_text);
    co_return MutableKeyType::BranchLatestPointer;
  }
  MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be immutable untyped: {}", key_text, to_hex_string(value));
  co_return MutableKeyType::Untyped;
}

base::Task<MutableKeyType> classify_plain_record(RecordProbe& probe, const storage::Partition& partition,
                                                 const MutableKey& key, const MutableValue& value) {
  if (all_zero(value.begin() + 8, value.end())) co_return MutableKeyType::Untyped;
  const std::string key_text = to_hex_string(key);
  const auto untyped = [&] {
    MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be non-immutable untyped: {}", key_text,
                   to_hex_string(value));
    return MutableKeyType::Untyped;
  };
  if (!all_zero(value.begin() + 16, value.end())) co_return untyped();
  RepositoryId id{};
  std::copy_n(value.begin(), id.size(), id.begin());
  const std::string id_text = to_hex_string(id);
  MURV_LOG_DEBUG(kLogTarget, "Lookup branch metadata for {}", id_text);
  RepositoryId repository{};
  std::copy(partition.begin(), partition.end(), repository.begin());
  if (co_await probe.has_local_record(partition, branch_key("branch-metadata", repository, id))) {
    MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be branch name -> ID: {}", key_text, id_text);
    co_return MutableKeyType::BranchId;
  }
  if (co_await probe.has_local_record(storage::Partition{}, repository_record_key("repository-metadata", id))) {
    MURV_LOG_DEBUG(kLogTarget, "Mutable key {} found to be repository name -> ID: {}", key_text, id_text);
    co_return MutableKeyType::RepositoryId;
  }
  co_return untyped();
}

}  // namespace murv::revision
