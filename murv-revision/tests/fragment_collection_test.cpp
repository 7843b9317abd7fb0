#include <algorithm>

#include "murv-revision/src/collect/fragment_collection.hpp"
#include "murv-revision/src/state/store_state.hpp"
#include "murv-revision/tests/state_builder.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"

namespace murv::revision {
namespace {

using storage::Address;
using test::error_text;
using test::run;

storage::Hash hash_of(std::uint8_t seed) {
  storage::Hash hash{};
  hash[0] = seed;
  hash[31] = 0xC7;
  return hash;
}

struct FragmentStore {
  storage::ImmutableStoreHandle fragments = storage::MemoryImmutableStore::create();
  std::shared_ptr<StorageStoreAccess> states = std::make_shared<StorageStoreAccess>(
      fragments, storage::Partition{}, RepositoryId{1}, std::make_shared<RepositoryDirectory>());

  void put_chunk(const storage::Hash& hash, const storage::Context& context) {
    const std::uint8_t payload[4] = {hash[0], 1, 2, 3};
    auto put = run(fragments->put(storage::Partition{}, Address{hash, context}, storage::Fragment{0, 4, 4},
                                  storage::Bytes::copy_of(payload), false));
    ASSERT_TRUE(put) << error_text(put);
  }
  void put_list(const storage::Hash& hash, const storage::Context& context, const std::vector<storage::Hash>& members) {
    std::vector<std::uint8_t> payload(members.size() * storage::kFragmentListEntrySize);
    for (std::size_t i = 0; i < members.size(); ++i) {
      storage::write_list_entry(payload.data() + i * storage::kFragmentListEntrySize,
                                storage::FragmentListEntry{members[i], i * 4});
    }
    storage::Fragment header{storage::fragment_flags::kFragmentList, static_cast<std::uint32_t>(payload.size()),
                             members.size() * 4};
    auto put = run(fragments->put(storage::Partition{}, Address{hash, context}, header,
                                  storage::Bytes::copy_of(payload), false));
    ASSERT_TRUE(put) << error_text(put);
  }
};

Node file_node(std::string_view name, const Address& address) {
  Node node;
  node.flags = NodeFlags::File;
  node.name_hash = compute_name_hash(name);
  node.address = address;
  return node;
}

TEST(FragmentCollection, ListsEveryFragmentOnceWithListsAndTheirMembers) {
  FragmentStore store;
  storage::Context context{};
  context[0] = 0x42;
  // big -> [inner, c3]; inner -> [c1, c2]; small is a plain fragment also named by big.
  store.put_chunk(hash_of(1), context);
  store.put_chunk(hash_of(2), context);
  store.put_chunk(hash_of(3), context);
  store.put_list(hash_of(10), context, {hash_of(1), hash_of(2)});
  store.put_list(hash_of(11), context, {hash_of(10), hash_of(3)});

  auto from = new_empty_state();
  auto to = new_empty_state();
  const Address big{hash_of(11), context};
  const Address small{hash_of(3), context};
  const Address unknown{hash_of(99), context};
  auto dir = run(add_node(to, store.states, kRootNode, "dir", Node{}));
  ASSERT_TRUE(dir) << error_text(dir);
  for (auto [name, address] : {std::pair{"big", big}, std::pair{"small", small}, std::pair{"copy", small},
                               std::pair{"unknown", unknown}}) {
    auto added = run(add_node(to, store.states, *dir, name, file_node(name, address)));
    ASSERT_TRUE(added) << error_text(added);
  }
  ASSERT_TRUE(run(store_state(from, store.states)));
  ASSERT_TRUE(run(store_state(to, store.states)));

  auto collected = run(collect_state_fragments(store.states, FragmentSource{store.fragments, {}}, from, to));
  ASSERT_TRUE(collected) << error_text(collected);
  EXPECT_TRUE(std::is_sorted(collected->begin(), collected->end()));
  EXPECT_EQ(std::adjacent_find(collected->begin(), collected->end()), collected->end()) << "a fragment listed twice";
  for (std::uint8_t seed : {1, 2, 3, 10, 11, 99}) {
    EXPECT_EQ(std::count(collected->begin(), collected->end(), Address{hash_of(seed), context}), 1) << int(seed);
  }

  // Against itself only nothing of the files is new.
  auto same = run(collect_state_fragments(store.states, FragmentSource{store.fragments, {}}, to, to));
  ASSERT_TRUE(same) << error_text(same);
  for (std::uint8_t seed : {1, 2, 3, 10, 11, 99}) {
    EXPECT_EQ(std::count(same->begin(), same->end(), Address{hash_of(seed), context}), 0) << int(seed);
  }
}

TEST(FragmentCollection, SortedDifferenceCancelsOneForOne) {
  const Address x{hash_of(1), {}};
  const Address y{hash_of(2), {}};
  struct Case {
    std::vector<Address> a, b, expected;
  };
  const Case cases[] = {
      {{x}, {x, x}, {x}},
      {{}, {x, y}, {x, y}},
      {{x, y}, {x, y}, {}},
      {{y}, {x}, {x}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_address_difference(c.a, c.b), c.expected);
}

}  // namespace
}  // namespace murv::revision
