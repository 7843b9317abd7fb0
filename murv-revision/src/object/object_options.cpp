#include "murv-revision/src/object/object_options.hpp"

#include "murv-revision/src/context/execution_context.hpp"

namespace murv::revision {

storage::ReadOptions object_read_options(const RepositoryContext& repository) {
  return storage::ReadOptions{
      .decompress = 1,
      .verify = 1,
      .local_first = 1,
      .read_remote = 1,
      .cache_remote = static_cast<std::uint8_t>(repository.no_remote_cache ? 0 : 1),
      .write_in_place = static_cast<std::uint8_t>(repository.write_in_place_switch ? 1 : 0),
      .sync_data = static_cast<std::uint8_t>(current_sync_data() ? 1 : 0),
      .use_get_alternate = 0,
  };
}

storage::WriteOptions object_write_options(const RepositoryContext& repository, ObjectKind kind) {
  const bool remote = !repository.no_remote_write;
  switch (kind) {
    case ObjectKind::StateDataRecord:
      return {.fixed_chunk_size = kStatePieceSize, .header_bit_17 = true, .local_cache = true, .remote_write = remote};
    case ObjectKind::StatePart:
      return {.fixed_chunk_size = kStatePieceSize, .local_cache = true, .remote_write = remote};
    case ObjectKind::MetadataBlob:
      return {.local_cache = true, .remote_write = remote};
    case ObjectKind::InstanceMetadata:
      return {.local_cache = true};
    case ObjectKind::ReceivedState:
      return {.header_bit_17 = true, .local_cache = true};
    case ObjectKind::FileContent:
      return {.remote_write = remote};
    case ObjectKind::HashOnly:
      return {.address_only = true};
  }
  return {};
}

}  // namespace murv::revision
