#pragma once
// Builds revision states from a plain description of their trees: every folder's address
// is derived from its children, so equal subtrees of two states carry equal addresses.

#include <map>
#include <string>

#include <xxhash.h>

#include "murv-revision/src/tree/add_node.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision::test {

struct TreeEntry {
  bool directory = false;
  std::uint8_t content = 0;  // a file's content: the first byte of its hash
  std::uint8_t context = 0;  // a file's address context (0: none)
  std::uint16_t mode = 0;
  std::uint16_t extra_flags = 0;
};

// Path -> entry; folders are created for every parent whether listed or not.
using TreeDescription = std::map<std::string, TreeEntry>;

class StateBuilder {
 public:
  StateBuilder(RevisionStateHandle state, StoreAccessHandle store) : state_(std::move(state)), store_(std::move(store)) {}

  std::map<std::string, NodeId> build(const TreeDescription& description) {
    TreeDescription all = description;
    for (const auto& [path, entry] : description) {
      for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        all.try_emplace(path.substr(0, slash), TreeEntry{true});
      }
    }
    std::map<std::string, NodeId> ids{{"", kRootNode}};
    for (const auto& [path, entry] : all) {  // a parent sorts before its children
      const std::size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      Node node;
      node.flags = static_cast<std::uint16_t>((entry.directory ? 0 : NodeFlags::File) | entry.extra_flags);
      node.mode = entry.mode;
      node.name_hash = compute_name_hash(name);
      node.address = address_of(all, path, entry);
      auto id = run(add_node(state_, store_, ids.at(parent), name, node));
      EXPECT_TRUE(id) << path << ": " << error_text(id);
      ids[path] = id ? *id : kNoNode;
    }
    return ids;
  }

  static storage::Address address_of(const TreeDescription& all, const std::string& path, const TreeEntry& entry) {
    storage::Address address{};
    if (!entry.directory) {
      address.hash[0] = entry.content;
      address.hash[31] = 0x5A;
      address.context[0] = entry.context;
      return address;
    }
    // A folder's address stands for everything below it.
    XXH3_state_t* hasher = XXH3_createState();
    XXH3_128bits_reset(hasher);
    const std::string prefix = path + "/";
    for (auto it = all.upper_bound(prefix); it != all.end() && it->first.starts_with(prefix); ++it) {
      XXH3_128bits_update(hasher, it->first.data(), it->first.size());
      const TreeEntry& below = it->second;
      const std::uint8_t facts[4] = {below.directory, below.content, below.context,
                                     static_cast<std::uint8_t>(below.mode)};
      XXH3_128bits_update(hasher, facts, sizeof(facts));
    }
    const XXH128_hash_t digest = XXH3_128bits_digest(hasher);
    XXH3_freeState(hasher);
    std::memcpy(address.hash.data(), &digest, sizeof(digest));
    address.hash[31] = 0xD1;
    return address;
  }

 private:
  RevisionStateHandle state_;
  StoreAccessHandle store_;
};

}  // namespace murv::revision::test
