#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/file/path_metadata.hpp"
#include "murv-storage/src/read/content_range.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::storage {

// The temporary suffix of the storage calls that produce files.
inline constexpr std::string_view kStorageTempSuffix = ".murvtmp";

struct FileReadResult {
  Fragment header;  // of the fragment the address names
  // The written file's information for a single fragment; none for a fragment list, and
  // none when the range starts past the content's end (no file is touched then).
  std::optional<io::PathMetadata> file;
};

// Writes `range` (the whole content without one) of the content under `address` into
// `target`, holding a slot of the process-wide file limiter throughout. The bytes go into a
// temporary sibling (`temporary_sibling(target, temp_suffix)`) that replaces the target only
// once complete, so the target holds its old content or the new, never part of it; a failure
// removes the temporary file. With `write_in_place` the target is written directly; with
// `sync_data` the file and its directory are flushed before the answer.
base::Task<ReadResult<FileReadResult>> read_into_file(std::optional<ContentRange> range, FetchContext context,
                                                      Address address, std::filesystem::path target,
                                                      std::string_view temp_suffix = kStorageTempSuffix);

// The writing half, for a root already fetched (decoded).
base::Task<ReadResult<std::optional<io::PathMetadata>>> write_content_to_file(
    std::optional<ContentRange> range, FetchContext context, FetchedFragment root, Address address,
    std::filesystem::path target, std::string_view temp_suffix);

}  // namespace murv::storage
