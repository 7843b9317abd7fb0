#pragma once
// Metadata blobs: "meta" (u32 0x6D657461) and format version 1, then entries of a key
// length, a value length and a value type (u32 each, little-endian), the key and the
// value. Stored in the immutable store under their content hash.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-storage/src/fragment/address.hpp"

namespace murv::revision {

enum class MetadataValueType : std::uint32_t {
  Address = 1,
  Boolean = 2,
  Context = 3,
  Hash = 4,
  Numeric = 5,
  String = 6,
  Binary = 255,
};

inline constexpr std::size_t kMetadataBlobLimit = 1'048'576;

struct MetadataEntry {
  std::string key;
  std::vector<std::uint8_t> value;
  MetadataValueType type = MetadataValueType::Binary;
};

class MetadataBlob {
 public:
  // Replaces the entry of the same key, else appends.
  void set(std::string_view key, std::span<const std::uint8_t> value, MetadataValueType type);
  void set_text(std::string_view key, std::string_view text);
  void set_u64(std::string_view key, std::uint64_t value);
  const MetadataEntry* find(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;  // none: missing or not UTF-8
  std::optional<std::uint64_t> u64(std::string_view key) const;  // none: missing or not 8 bytes

  std::vector<std::uint8_t> encode() const;
  static std::expected<MetadataBlob, std::string> decode(std::span<const std::uint8_t> bytes);

 private:
  std::vector<MetadataEntry> entries_;
};

using MetadataError = error_set::MetadataError;

// Writes the blob with an all-zero context and answers its hash; an empty blob is not
// stored and answers the zero hash.
base::Task<error_set::Result<storage::Hash, MetadataError>> store_metadata(RepositoryContextHandle repository,
                                                                          const MetadataBlob& blob);
base::Task<error_set::Result<MetadataBlob, MetadataError>> load_metadata(RepositoryContextHandle repository,
                                                                        storage::Hash hash);

}  // namespace murv::revision
