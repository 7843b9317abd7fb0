#pragma once

#include <memory>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/read/leaf_loads.hpp"
#include "murv-storage/src/read/resolved_fetch.hpp"
#include "murv-storage/src/read/storage_call_seam.hpp"

namespace murv::storage {

struct ResolvedStreamHeader {
  Hash hash{};
  std::uint64_t size_content = 0;
};

// Resolves `key` and starts delivering the whole content into `stream`, as read_stream does.
base::Task<ReadResult<ResolvedStreamHeader>> read_resolved_stream(FetchContext context,
                                                                  MutableStoreHandle mutable_store, Hash key,
                                                                  Context key_context,
                                                                  base::Sender<StreamMessage> stream);

// One item of the storage get_resolved call: the key is resolved to content, which is
// delivered into the caller's region, as a stream of data events or whole, with the resolved
// address in its events; exactly one completion event ends it.
base::Task<ReadResult<void>> read_storage_get_resolved_item(MurvStorageGetResolvedItem item,
                                                            ImmutableStoreHandle store,
                                                            MutableStoreHandle mutable_store,
                                                            ReadSessionHandle session, StorageGetSwitches switches,
                                                            std::shared_ptr<StorageGetEvents> events);

}  // namespace murv::storage
