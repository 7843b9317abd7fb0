#include "murv-revision/src/object/name_table_object.hpp"

#include <cstring>

#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {

base::Task<ObjectResult<base::HeapBuf>> read_separate_name_table(RepositoryContextHandle repository, Hash hash) {
  storage::ReadOptions options = object_read_options(*repository);
  options.cache_remote = 1;
  options.use_get_alternate = 1;
  auto reading = read_object(repository, Address{hash, storage::Context{}}, std::nullopt, kNodeNameMaxSize, options);
  MURV_CO_TRY(auto bytes, co_await std::move(reading), "Deserialize deprecated name table failed");
  base::HeapBuf names = base::new_node_name_heapbuf();
  base::heapbuf_set_capacity(names, bytes.size());
  if (!bytes.empty()) std::memcpy(names.data(), bytes.data(), bytes.size());
  names.set_len(bytes.size());
  co_return names;
}

}  // namespace murv::revision
