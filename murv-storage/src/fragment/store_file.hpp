#pragma once

#include <memory>
#include <string>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/content_file.hpp"
#include "murv-storage/src/fragment/write_limits.hpp"
#include "murv-storage/src/fragment/write_records.hpp"

namespace murv::storage {

// The whole content of an open file of at most one fragment, with the memory permit its bytes
// hold; a failed read names the path.
struct SmallFileContent {
  Bytes content;
  MemoryPermit permit;
};
base::Task<error_set::Result<SmallFileContent, StorageError>> read_small_file(const ContentFile& file,
                                                                              const std::string& path);

// The content of an open file larger than one fragment: cut by the chunker while earlier chunks
// are hashed, compressed and stored by tasks of their own, then the fragment list. Each file has
// its own fallback permit, so it progresses one chunk at a time even when other work holds all
// of the memory. Content beyond the length reported at opening is not stored.
base::Task<error_set::Result<WriteResult, StorageError>> store_file_chunks(WriteTarget target, WriteOptions options,
                                                                           std::shared_ptr<ResolveBinding> binding,
                                                                           ContentFile file);

// A file by its path, under one file permit: an empty file is not stored (the zero hash with
// the target's context), a file of at most one fragment is read whole and stored as one
// fragment, a larger one is chunked.
base::Task<error_set::Result<WriteResult, StorageError>> store_file(WriteTarget target, WriteOptions options,
                                                                    std::string path);

// Bytes already in memory: one fragment up to 0x40000 bytes, else chunks and a fragment list.
base::Task<error_set::Result<WriteResult, StorageError>> store_buffer(WriteTarget target, WriteOptions options,
                                                                      Bytes content);

}  // namespace murv::storage
