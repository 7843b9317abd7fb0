#include "murv-revision/src/node/name_lookup.hpp"

#include "murv-revision/src/node/node_name.hpp"

namespace murv::revision {

NameKey::NameKey(std::string_view name)
    : name_(name), folded_(fold_node_name(name)), hash_(compute_name_hash(name)) {}

bool NameKey::matches(std::uint64_t stored_hash, std::string_view stored_name) const {
  if (stored_hash != hash_) return false;
  return stored_name == name_ || fold_node_name(stored_name) == folded_;
}

}  // namespace murv::revision
