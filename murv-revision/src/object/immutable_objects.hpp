#pragma once

// The engine's one road to the immutable store: every revision object and every file's content
// is written, read or looked up here. Failures carry a frame naming the operation.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/object/object_options.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"

namespace murv::revision {

using error_set::ImmutableError;
template <class T>
using ObjectResult = error_set::Result<T, ImmutableError>;

// The temporary suffix of files written from stored content.
inline constexpr std::string_view kObjectTempSuffix = ".~murvtemp";

inline constexpr std::size_t kStateDataRecordSize = 320;
inline constexpr std::size_t kTreeHeaderSize = 288;
inline constexpr std::size_t kBranchHeadRecordSize = 64;
inline constexpr std::size_t kMetadataBlockBufferSize = 65568;

// What a read of the repository passes down: its store, partition and, when it has a remote, the
// repository's shared remote handle.
storage::FetchContext repository_fetch_context(RepositoryContext& repository, storage::ReadOptions options);

base::Task<ObjectResult<Address>> store_blob(RepositoryContextHandle repository, storage::Context context,
                                             storage::Bytes bytes, storage::WriteOptions options);
base::Task<ObjectResult<Address>> store_file(RepositoryContextHandle repository, std::filesystem::path path,
                                             storage::Context context, storage::WriteOptions options);
// The address store_file would give; stores nothing.
base::Task<ObjectResult<Address>> hash_file(RepositoryContextHandle repository, std::filesystem::path path,
                                            storage::Context context, storage::WriteOptions options);

// The object (or the clamped range of it) as one shared buffer; a single fragment is not copied.
base::Task<ObjectResult<storage::Bytes>> read_object(RepositoryContextHandle repository, Address address,
                                                     std::optional<storage::ContentRange> range = std::nullopt,
                                                     std::optional<std::uint64_t> max = std::nullopt,
                                                     std::optional<storage::ReadOptions> options = std::nullopt);

// Fills `destination`, which must be exactly as long as the clamped range.
base::Task<ObjectResult<void>> read_into(RepositoryContextHandle repository, Address address,
                                         std::optional<storage::ContentRange> range, std::optional<std::uint64_t> max,
                                         storage::ReadOptions options, std::span<std::uint8_t> destination);

// Writes the object (or the clamped range of it) into `target`: a list through a temporary
// sibling that replaces the target only when complete.
base::Task<ObjectResult<void>> read_to_file(RepositoryContextHandle repository, std::filesystem::path target,
                                            Address address, std::optional<storage::ContentRange> range = std::nullopt,
                                            std::optional<std::uint64_t> max = std::nullopt,
                                            std::optional<storage::ReadOptions> options = std::nullopt,
                                            std::string_view temp_suffix = kObjectTempSuffix);

// A fixed-size record: all zero for a zero hash without any store access; Oversized when the
// object is larger, an error when it is shorter.
template <std::size_t N>
base::Task<ObjectResult<std::array<std::uint8_t, N>>> read_blob(RepositoryContextHandle repository, Address address,
                                                               storage::ReadOptions options);

// Whether the local store holds the address; a failed lookup is "no".
base::Task<bool> query_blob(RepositoryContextHandle repository, Address address);

// A buffer for one file-metadata block, its first word zero.
std::shared_ptr<std::vector<std::uint32_t>> new_metadata_block_buffer();

}  // namespace murv::revision
