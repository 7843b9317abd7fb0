#pragma once
// Opening a working copy's repository for a call: its lock, identifier files,
// configuration, stores (with their background maintenance), filter and instance.

#include <filesystem>
#include <memory>
#include <optional>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/context/repository_context.hpp"
#include "murv-revision/src/instance/write_token.hpp"

namespace murv::revision {

enum class RepositoryAccess : std::uint8_t {
  NoDisk = 0,  // no lock; fresh in-memory stores
  Read = 1,    // locked; stores without maintenance
  Write = 2,   // locked; stores with maintenance unless --no-gc or --dry-run
};

using RepositoryResult = error_set::Result<RepositoryContextHandle, error_set::RepositoryError>;

base::Task<RepositoryResult> open_repository(std::optional<WriteToken> write_token, std::filesystem::path working_tree,
                                             RepositoryAccess access);

// The 16 bytes at the start of an identifier file; a shorter file is an error.
std::expected<std::array<std::uint8_t, 16>, io::IoError> read_id_file(const std::filesystem::path& path);
// Replaces an identifier file whole (temporary file, flush, rename, folder flush).
base::Task<io::IoResult<void>> write_id_file(std::filesystem::path path, std::array<std::uint8_t, 16> id);

}  // namespace murv::revision
