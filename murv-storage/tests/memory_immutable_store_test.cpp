#include <gtest/gtest.h>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_list.hpp"
#include "murv-storage/src/local/memory_immutable_store.hpp"

namespace murv::storage {
namespace {

template <typename T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

Partition partition_of(std::uint8_t b) {
  Partition p{};
  p.fill(b);
  return p;
}

Context context_of(std::uint8_t b) {
  Context c{};
  c.fill(b);
  return c;
}

struct Stored {
  Bytes payload;
  Address address;
  Fragment header;
};

Stored content_of(std::string_view text, Context context = {}) {
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return Stored{Bytes::copy_of(bytes), Address{blake3_hash(bytes), context},
                Fragment{0, static_cast<std::uint32_t>(text.size()), text.size()}};
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  void put(const Partition& partition, const Stored& s, bool with_payload = true, std::uint32_t extra_flags = 0) {
    Fragment header = s.header;
    header.flags |= extra_flags;
    auto result = run(store->put(partition, s.address, header, with_payload ? std::optional(s.payload) : std::nullopt, false));
    ASSERT_TRUE(result) << result.error().message();
  }
  ResolvedAddress resolve(const Partition& partition, const Address& address) {
    ResolvedAddress slot;
    auto result = run(store->resolve(partition, std::span(&address, 1), std::span(&slot, 1)));
    EXPECT_TRUE(result);
    return slot;
  }

  std::shared_ptr<MemoryImmutableStore> store = MemoryImmutableStore::create();
  Partition a = partition_of(1);
  Partition b = partition_of(2);
};

TEST_F(MemoryStoreTest, ReadsAnswerWhatWasPut) {
  Stored s = content_of("hello fragment", context_of(5));
  put(a, s);
  auto got = run(store->get(a, s.address));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->match, MatchKind::MatchFull);
  EXPECT_EQ(got->partition, a);
  EXPECT_EQ(got->header, s.header);
  EXPECT_TRUE(std::equal(s.payload.span().begin(), s.payload.span().end(), got->payload.data()));

  auto metadata = run(store->metadata(a, s.address));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->header.flags, FLAG_LOCAL_PAYLOAD);
  EXPECT_EQ(resolve(a, s.address), (ResolvedAddress{MatchKind::MatchFull, a, context_of(5), true, false}));
  EXPECT_EQ(run(store->entry_count()), 1u);
}

TEST_F(MemoryStoreTest, PresenceFollowsTheStrictness) {
  Stored s = content_of("shared content", context_of(5));
  put(a, s);
  Address elsewhere{s.address.hash, context_of(6)};

  // p = 0: any entry with the hash serves a read, its own partition answered.
  auto got = run(store->get(b, elsewhere));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->match, MatchKind::MatchHash);
  EXPECT_EQ(got->partition, a);

  auto strict = MemoryImmutableStore::create(MemoryStoreOptions{.parameter = 1});
  ASSERT_TRUE(run(strict->put(a, s.address, s.header, s.payload, false)));
  EXPECT_TRUE(run(strict->get(b, elsewhere)).error().holds<error_set::AddressNotFound>());
  Address same_partition_other_context{s.address.hash, context_of(9)};
  EXPECT_TRUE(run(strict->get(a, same_partition_other_context)).error().holds<error_set::AddressNotFound>());
  ResolvedAddress slot;
  ASSERT_TRUE(run(strict->resolve(a, std::span(&same_partition_other_context, 1), std::span(&slot, 1))));
  EXPECT_EQ(slot.match, MatchKind::MatchPartition);
  EXPECT_EQ(slot.context, context_of(5));
  EXPECT_EQ(strict->parameter_span(), 3u);
  EXPECT_EQ(strict->parameter_count(), 2u);
}

TEST_F(MemoryStoreTest, ARecordWithoutPayloadIsKnownButHasNoPayload) {
  Stored s = content_of("remote only");
  put(a, s, false, FLAG_STICKY);
  auto got = run(store->get(a, s.address));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().holds<error_set::PayloadNotFound>());
  auto metadata = run(store->metadata(a, s.address));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->header.flags, FLAG_STICKY);
  ResolvedAddress slot = resolve(a, s.address);
  EXPECT_FALSE(slot.local_payload);
  EXPECT_TRUE(slot.sticky);

  // The payload arriving later fills the record in place and keeps its sticky bit.
  put(a, s);
  got = run(store->get(a, s.address));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header.flags, FLAG_STICKY);
  EXPECT_EQ(run(store->entry_count()), 1u);
}

TEST_F(MemoryStoreTest, SameHashSharesOnePayloadAndSizesMustAgree) {
  Stored s = content_of("one payload for many records", context_of(1));
  put(a, s);
  Address copy_address{s.address.hash, context_of(2)};
  ASSERT_TRUE(run(store->put(b, copy_address, s.header, std::nullopt, false)));
  auto got = run(store->get(b, copy_address));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->match, MatchKind::MatchFull);
  EXPECT_EQ(store->payload_bytes(), s.payload.size());

  Fragment other_size = s.header;
  other_size.size_content += 1;
  other_size.size_payload += 1;
  auto collision = run(store->put(a, Address{s.address.hash, context_of(3)}, other_size, std::nullopt, false));
  ASSERT_FALSE(collision);
  EXPECT_EQ(collision.error().message(), "Failed to store in immutable store for put " + hash_text(s.address.hash) +
                                             ".: Hash collision");
}

struct PutRefusal {
  const char* name;
  Fragment header;
  std::size_t payload_size;
  bool with_payload;
  const char* message;
};

TEST_F(MemoryStoreTest, PutRefusesMalformedFragments) {
  const PutRefusal cases[] = {
      {"payload length mismatch", Fragment{0, 10, 10}, 9, true, "fragment payload length mismatch: buffer 9 vs size_payload 10"},
      {"oversized header-only", Fragment{0, 262'145, 300'000}, 0, false,
       "fragment size_payload 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144 on put"},
      {"unfragmented content over the threshold", Fragment{8, 100, 262'145}, 100, true,
       "Oversized: unfragmented size_content 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {"header-only of nothing", Fragment{0, 0, 0}, 0, false, "Invalid payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes(c.payload_size, 7);
    Address address{blake3_hash(bytes), {}};
    std::optional<Bytes> payload = c.with_payload ? std::optional(Bytes::copy_of(bytes)) : std::nullopt;
    auto result = run(store->put(a, address, c.header, payload, false));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
  }
  EXPECT_EQ(run(store->entry_count()), 0u);
}

TEST_F(MemoryStoreTest, GetIntoCopiesPlainPayloadsOnly) {
  Stored s = content_of(std::string(100, 'x'));
  put(a, s);
  std::vector<std::uint8_t> small(99);
  auto refused = run(store->get_into(a, s.address, small));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Oversized: content of 100 bytes exceeds the 99 byte destination buffer");

  std::vector<std::uint8_t> large(4096, 0xEE);
  auto copied = run(store->get_into(a, s.address, large));
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied->payload);
  EXPECT_EQ(large[99], 'x');
  EXPECT_EQ(large[100], 0xEE);

  std::vector<std::uint8_t> text(65'536);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("abcd"[i % 4]);
  auto outcome = compress_fragment(Fragment{0, 65'536, 65'536}, text, CompressionMode::Zstd);
  auto& compressed = std::get<CompressedFragment>(outcome);
  Address zaddress{blake3_hash(text), {}};
  ASSERT_TRUE(run(store->put(a, zaddress, compressed.header, compressed.payload, false)));
  std::vector<std::uint8_t> destination(65'536, 0xEE);
  auto stored_form = run(store->get_into(a, zaddress, destination));
  ASSERT_TRUE(stored_form);
  ASSERT_TRUE(stored_form->payload);
  EXPECT_EQ(stored_form->payload->size(), compressed.payload.size());
  EXPECT_EQ(destination[0], 0xEE);
}

TEST_F(MemoryStoreTest, ObliterationLeavesATombstoneAndFollowsLists) {
  Stored first = content_of("first chunk");
  Stored second = content_of("second chunk");
  put(a, first);
  put(a, second);
  BytesMut list = BytesMut::uninit(80);
  write_list_entry(list.data(), {first.address.hash, 0});
  write_list_entry(list.data() + 40, {second.address.hash, first.payload.size()});
  Bytes list_bytes = std::move(list).freeze();
  Address list_address{blake3_hash(list_bytes.span()), {}};
  Fragment list_header{fragment_flags::kFragmentList, 80, first.payload.size() + second.payload.size()};
  ASSERT_TRUE(run(store->put(a, list_address, list_header, list_bytes, false)));

  auto counters = std::make_shared<ObliterateCounters>();
  ASSERT_TRUE(run(store->obliterate(a, list_address, counters)));
  EXPECT_EQ(counters->obliterated.load(), 3u);
  EXPECT_EQ(counters->payloads_removed.load(), 3u);
  for (const Address& gone : {list_address, first.address, second.address}) {
    EXPECT_TRUE(run(store->get(a, gone)).error().holds<error_set::AddressNotFound>());
    EXPECT_EQ(run(store->metadata(a, gone))->match, MatchKind::MatchNone);
    EXPECT_EQ(resolve(a, gone), ResolvedAddress{});
  }
  // Already obliterated: success; another key than the exact one: not found.
  EXPECT_TRUE(run(store->obliterate(a, first.address, counters)));
  EXPECT_TRUE(run(store->obliterate(b, first.address, counters)).error().holds<error_set::AddressNotFound>());

  // A later put of the key revives it.
  put(a, first);
  EXPECT_TRUE(run(store->get(a, first.address)));
}

TEST_F(MemoryStoreTest, ObliterationKeepsAPayloadOthersStillUse) {
  Stored s = content_of("used twice", context_of(1));
  put(a, s);
  put(b, s);
  auto counters = std::make_shared<ObliterateCounters>();
  ASSERT_TRUE(run(store->obliterate(a, s.address, counters)));
  EXPECT_EQ(counters->payloads_removed.load(), 0u);
  EXPECT_TRUE(run(store->get(b, s.address)));
}

TEST_F(MemoryStoreTest, CopyPointsANewKeyAtTheSourcePayload) {
  Stored s = content_of("copied content", context_of(1));
  put(a, s);
  ASSERT_TRUE(run(store->copy(a, s.address, b, context_of(4), false)));
  Address target{s.address.hash, context_of(4)};
  auto got = run(store->get(b, target));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->match, MatchKind::MatchFull);
  EXPECT_NE(got->header.flags & FLAG_LOCAL_PAYLOAD, 0u);

  // By hash alone, and with the sticky mark.
  ASSERT_TRUE(run(store->copy(a, Address{s.address.hash, {}}, b, context_of(5), true)));
  EXPECT_TRUE(resolve(b, Address{s.address.hash, context_of(5)}).sticky);

  auto missing = run(store->copy(b, Address{s.address.hash, context_of(9)}, a, context_of(4), false));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().holds<error_set::AddressNotFound>());
}

TEST_F(MemoryStoreTest, VerifiedWritesCatchPayloadsThatDoNotMatchTheirAddress) {
  auto checked = MemoryImmutableStore::create(MemoryStoreOptions{.verify_write = true});
  Stored s = content_of("what it claims to be");
  Stored other = content_of("something else entirely");
  other.header.size_payload = static_cast<std::uint32_t>(other.payload.size());
  auto refused = run(checked->put(a, s.address, other.header, other.payload, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Failed to verify written data");
}

}  // namespace
}  // namespace murv::storage
