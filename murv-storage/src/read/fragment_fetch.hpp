#pragma once

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/immutable_store_interface.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"
#include "murv-storage/src/read/read_error.hpp"
#include "murv-storage/src/read/read_options.hpp"
#include "murv-storage/src/read/read_session.hpp"

namespace murv::storage {

// Bit of a stored header: the fragment came from the server.
inline constexpr std::uint32_t FRAGMENT_FLAG_REMOTE = fragment_flags::kRemoteDurable;

// One fragment from the local store as stored. An overloaded store is asked again on a
// back-off of 60 waits; a fragment it does not hold is AddressNotFound; any other failure is
// Internal with the store's error as its cause and the context "store get failed".
base::Task<ReadResult<FetchedFragment>> get_with_retry(ImmutableStoreHandle store, Partition partition,
                                                       Address address);

// The single way the read path obtains one fragment: the local store first when
// `local_first`, then the session when `read_remote`, decoded as the options ask. A copy from
// the server that fails its check is healed by the server once and fetched again; copies
// from the server are marked FRAGMENT_FLAG_REMOTE and kept locally when `cache_remote`, when
// the local copy was corrupt or could not be read (replacing it; the server's copy is then
// always checked) or when their header carries 0x10000. A fragment list comes back as the
// list itself.
//
// When the server cannot be asked, a local failure is reported as what it is (the store's
// error, or the check that the local copy failed), never as AddressNotFound.
base::Task<ReadResult<FetchedFragment>> get_fragment(ReadOptions options, ImmutableStoreHandle store,
                                                     Partition partition, Address address,
                                                     ReadSessionHandle session);

}  // namespace murv::storage
