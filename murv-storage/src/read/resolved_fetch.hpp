#pragma once

#include <cstdint>
#include <memory>

#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/local/mutable/mutable_store.hpp"
#include "murv-storage/src/read/fetch_context.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::storage {

using MutableStoreHandle = std::shared_ptr<LocalMutableStore>;

// The fragment a key resolves to, decompressed.
struct ResolvedFragment {
  FetchedFragment fragment;
  Hash hash{};        // what the key resolves to
  Address address;    // hash and the caller's context
  ReadSessionHandle session;  // the session the call was given, handed back
};

// The fragment that `key` names: through the local Resolve record and the local store first,
// else resolved and fetched by the server in one request, checked, healed by the server once
// when it arrives corrupt (then resolved again), and kept locally with its Resolve record when
// the options ask for caching or the fragment's header carries 0x10000. Errors about an
// unresolved key name (key, context) as their address. `value` goes to the server unchanged.
base::Task<ReadResult<ResolvedFragment>> get_resolved(FetchContext context, MutableStoreHandle mutable_store,
                                                      Hash key, Context key_context, std::uint32_t value);

}  // namespace murv::storage
