#pragma once

#include <memory>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/read/read_options.hpp"
#include "murv-storage/src/read/read_session.hpp"
#include "murv-storage/src/read/storage_call_seam.hpp"

namespace murv::storage {

// The read options of one item of the storage read calls: no caller maximum, content
// decompressed, checked unless `verify_off`, the server asked when there is a session and not
// `local_only`, the local store read unless `remote_only` while the server may be asked.
ReadOptions item_read_options(const StorageGetSwitches& switches, bool has_session, bool local_cache);

// One item of the storage get call: checked, then delivered into the caller's region, as a
// stream of data events, or whole in one data event, and always ended by exactly one
// completion event; the item's result is also returned.
base::Task<ReadResult<void>> read_storage_get_item(MurvStorageGetItem item, ImmutableStoreHandle store,
                                                   ReadSessionHandle session, StorageGetSwitches switches,
                                                   std::shared_ptr<StorageGetEvents> events);

}  // namespace murv::storage
