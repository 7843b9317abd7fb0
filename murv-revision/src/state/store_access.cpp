#include "murv-revision/src/state/store_access.hpp"

#include <fmt/format.h>

namespace murv::revision {

base::Task<error_set::Result<storage::Bytes, error_set::StateError>> read_exact_object(StoreAccessHandle store,
                                                                                      storage::Hash hash,
                                                                                      std::uint64_t size) {
  MURV_CO_TRY(storage::Bytes bytes, co_await store->read_object(hash, size));
  if (!storage::is_zero_hash(hash) && bytes.size() != size) {
    co_return error_set::fail_text(fmt::format("unexpected size: slice {} vs buffer {}", bytes.size(), size));
  }
  co_return bytes;
}

}  // namespace murv::revision
