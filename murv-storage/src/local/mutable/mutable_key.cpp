#include "murv-storage/src/local/mutable/mutable_key.hpp"

namespace murv::storage {

std::optional<MutableKeyType> mutable_key_type_from_number(std::uint32_t number) {
  if (number >= MUTABLE_KEY_TYPE_COUNT) return std::nullopt;
  return static_cast<MutableKeyType>(number);
}

std::string_view mutable_key_type_name(MutableKeyType type) {
  switch (type) {
    case MutableKeyType::Untyped: return "Untyped";
    case MutableKeyType::BranchMetadata: return "BranchMetadata";
    case MutableKeyType::BranchId: return "BranchId";
    case MutableKeyType::BranchLatestPointer: return "BranchLatestPointer";
    case MutableKeyType::RepositoryMetadata: return "RepositoryMetadata";
    case MutableKeyType::RepositoryId: return "RepositoryId";
    case MutableKeyType::Instance: return "Instance";
    case MutableKeyType::Resolve: return "Resolve";
  }
  return "Unknown";
}

}  // namespace murv::storage
