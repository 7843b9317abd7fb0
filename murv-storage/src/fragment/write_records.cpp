#include "murv-storage/src/fragment/write_records.hpp"

namespace murv::storage {

std::shared_ptr<ResolveBinding> new_resolve_binding(const Hash& key) {
  auto binding = std::make_shared<ResolveBinding>();
  binding->key = key;
  return binding;
}

}  // namespace murv::storage
