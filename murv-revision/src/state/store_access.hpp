#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/bytes.hpp"

namespace murv::revision {

using RepositoryId = std::array<std::uint8_t, 16>;

// The objects of revision states. Every part is stored under (BLAKE3 of its bytes, zero
// context), so only the hash is passed; the zero hash names no object and is never read.
// The state record holds no store: every operation is given one of these.
class StoreAccess {
 public:
  virtual ~StoreAccess() = default;

  // The whole object. Larger than `max_size` is an error; the zero hash reads as empty content.
  virtual base::Task<error_set::Result<storage::Bytes, error_set::StateError>> read_object(storage::Hash hash,
                                                                                       std::uint64_t max_size) = 0;
  // Stores the bytes and returns their hash; `state_header` marks the root record of a state.
  virtual base::Task<error_set::Result<storage::Hash, error_set::StateError>> write_object(storage::Bytes bytes,
                                                                                       bool state_header) = 0;
  // The repository these stores belong to.
  virtual RepositoryId repository_id() const = 0;
  // The stores of a linked repository.
  virtual base::Task<error_set::Result<std::shared_ptr<StoreAccess>, error_set::StateError>> linked_repository(
      RepositoryId id) = 0;
};

using StoreAccessHandle = std::shared_ptr<StoreAccess>;

// One object read whole and checked to be exactly `size` bytes long.
base::Task<error_set::Result<storage::Bytes, error_set::StateError>> read_exact_object(StoreAccessHandle store,
                                                                                      storage::Hash hash,
                                                                                      std::uint64_t size);

}  // namespace murv::revision
