#pragma once

#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/read/read_options.hpp"
#include "murv-storage/src/read/read_session.hpp"

namespace murv::storage {

// What every fetch of one read shares: its switches, the local store, the partition every
// address belongs to and the remote's session, if any. Copied into each task of the read.
struct FetchContext {
  ReadOptions options;
  ImmutableStoreHandle store;
  Partition partition{};
  ReadSessionHandle session;
};

}  // namespace murv::storage
