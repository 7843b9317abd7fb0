#pragma once

#include "murv-revision/src/context/repository_context.hpp"
#include "murv-storage/src/fragment/write_records.hpp"
#include "murv-storage/src/read/read_options.hpp"

namespace murv::revision {

// Content above this is cut into pieces of at most this size for the engine's own objects.
inline constexpr std::uint64_t kStatePieceSize = 0x40000;

// The options the readers of stored objects pass: everything on, the remote cache and
// write-in-place as the repository says, sync_data as the running call says (off outside one).
storage::ReadOptions object_read_options(const RepositoryContext& repository);

// The write options of each kind of object the engine writes.
enum class ObjectKind {
  StateDataRecord,   // the data record of a revision state
  StatePart,         // node blocks, delta blocks, merge carries and other parts of a state or commit
  MetadataBlob,      // metadata and dependency blobs
  InstanceMetadata,  // the registration blob of an instance: never sent to the remote
  ReceivedState,     // state data records received from the server
  FileContent,       // working-tree files
  HashOnly,          // the address a file would get; nothing stored
};
storage::WriteOptions object_write_options(const RepositoryContext& repository, ObjectKind kind);

}  // namespace murv::revision
