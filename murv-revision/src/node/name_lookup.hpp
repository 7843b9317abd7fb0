#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace murv::revision {

// One path component as child lookups compare it: the stored hash first, and on a hash match the
// case-folded names, so that two names whose hashes collide are never taken for each other.
class NameKey {
 public:
  explicit NameKey(std::string_view name);

  std::uint64_t hash() const { return hash_; }
  std::string_view name() const { return name_; }
  // Whether a child with this stored hash and name is the one the component names.
  bool matches(std::uint64_t stored_hash, std::string_view stored_name) const;

 private:
  std::string name_;
  std::string folded_;
  std::uint64_t hash_;
};

}  // namespace murv::revision
