#include <gtest/gtest.h>

#include <limits>

#include "murv-storage/src/read/storage_get_item.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

struct RecordingEvents final : StorageGetEvents {
  struct Event {
    char kind;  // 'h'eader, 'd'ata, 'c'omplete
    std::uint64_t id;
    AddressBytes address;
    std::uint64_t number;  // size_content or offset
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  std::mutex mutex;
  std::vector<Event> events;

  void header(std::uint64_t id, const AddressBytes& address, std::uint64_t size) override {
    std::lock_guard lock(mutex);
    events.push_back({'h', id, address, size, {}, {}});
  }
  void data(std::uint64_t id, const AddressBytes& address, std::uint64_t offset, Bytes bytes) override {
    std::lock_guard lock(mutex);
    events.push_back({'d', id, address, offset, std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size()), {}});
  }
  void item_complete(std::uint64_t id, const AddressBytes& address, const ReadResult<void>& result) override {
    std::lock_guard lock(mutex);
    events.push_back({'c', id, address, 0, {}, result ? "" : result.error().message()});
  }
  std::string kinds() const {
    std::string out;
    for (const auto& e : events) out += e.kind;
    return out;
  }
};

class ReadItems : public testing::Test {
 protected:
  std::shared_ptr<RecordingEvents> read(MurvStorageGetItem item) {
    auto events = std::make_shared<RecordingEvents>();
    [[maybe_unused]] auto result = run(read_storage_get_item(item, builder.store, nullptr, {}, events));
    return events;
  }
  MurvStorageGetItem item_for(const Address& address, std::uint64_t offset = 0, std::uint64_t length = 0,
                              bool streaming = false) {
    MurvStorageGetItem item;
    item.id = 7;
    item.partition = builder.partition;
    item.address = address_bytes(address);
    item.offset = offset;
    item.length = length;
    item.streaming = streaming;
    return item;
  }
  // The content the data events carry, checked to follow each other from `start`.
  std::vector<std::uint8_t> joined_data(const RecordingEvents& events, std::uint64_t start) {
    std::vector<std::uint8_t> out;
    std::uint64_t next = start;
    for (const auto& e : events.events) {
      if (e.kind != 'd') continue;
      EXPECT_EQ(e.number, next);
      next += e.bytes.size();
      out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
  }

  TreeBuilder builder;
};

TEST_F(ReadItems, RefusedAndEmptyItems) {
  MurvStorageGetItem no_partition = item_for(builder.leaf(sample_content(10)));
  no_partition.partition = Partition{};
  auto refused = read(no_partition);
  EXPECT_EQ(refused->kinds(), "c");
  EXPECT_EQ(refused->events[0].error, "invalid arguments: item names the default partition");
  EXPECT_EQ(refused->events[0].address, AddressBytes{});

  auto empty = read(item_for(Address{Hash{}, test_context()}, 10, 5));
  EXPECT_EQ(empty->kinds(), "hdc");
  EXPECT_EQ(empty->events[0].number, 0u);
  EXPECT_EQ(empty->events[1].number, 0u);
  EXPECT_TRUE(empty->events[1].bytes.empty());
  EXPECT_EQ(empty->events[2].error, "");

  std::vector<std::uint8_t> region(4);
  MurvStorageGetItem empty_region = item_for(Address{Hash{}, test_context()});
  empty_region.region = ItemRegion{region.data(), 4};
  EXPECT_EQ(read(empty_region)->kinds(), "hc");
}

TEST_F(ReadItems, EveryWayDeliversTheRequestedRange) {
  auto content = sample_content(2 * 1024 * 1024 + 77, 31);
  Address list = builder.tree(content, 100 * 1000, 4);
  auto small = sample_content(5000, 32);
  Address single = builder.leaf(small);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* name;
    bool use_list;
    std::uint64_t offset, length;
    bool streaming;
  };
  const Case cases[] = {
      {"whole, list", true, 0, 0, false},      {"from an offset, list", true, 300000, 0, false},
      {"a range, list", true, 99999, 200002, false}, {"overflowing length", true, 5, kMax, false},
      {"streamed list", true, 0, 0, true},      {"streamed range", true, 123456, 999999, true},
      {"whole, single", false, 0, 0, false},    {"streamed single", false, 10, 100, true},
      {"offset at the end", false, 5000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& bytes = c.use_list ? content : small;
    auto events = read(item_for(c.use_list ? list : single, c.offset, c.length, c.streaming));
    ASSERT_FALSE(events->events.empty());
    EXPECT_EQ(events->events.back().kind, 'c');
    EXPECT_EQ(events->events.back().error, "");
    EXPECT_EQ(events->events[0].kind, 'h');
    EXPECT_EQ(events->events[0].number, bytes.size());
    const std::uint64_t end = c.length == 0 ? bytes.size() : std::min<std::uint64_t>(bytes.size(), c.offset + std::min(c.length, kMax - c.offset));
    const std::uint64_t start = std::min<std::uint64_t>(c.offset, bytes.size());
    EXPECT_TRUE(same(joined_data(*events, start), std::span(bytes).subspan(start, end - start)));
    if ((c.streaming && !c.use_list && start < end) || !c.streaming) {
      EXPECT_EQ(events->kinds(), "hdc");
    }
  }
}

TEST_F(ReadItems, OffsetPastTheContentIsRefusedAfterTheRead) {
  Address single = builder.leaf(sample_content(100));
  for (bool streaming : {false, true}) {
    auto events = read(item_for(single, 101, 0, streaming));
    EXPECT_EQ(events->kinds(), "c");
    EXPECT_EQ(events->events[0].error, "invalid arguments: item offset 101 starts past the 100 byte content");
  }
  Address missing{blake3_hash(sample_content(3, 3)), test_context()};
  auto events = read(item_for(missing, 101));
  EXPECT_EQ(events->events[0].error.rfind("Address not found: ", 0), 0u);
}

TEST_F(ReadItems, RegionWayFillsTheCallersMemory) {
  auto content = sample_content(700000, 33);
  Address list = builder.tree(content, 100000, 3);
  std::vector<std::uint8_t> region(content.size());
  MurvStorageGetItem item = item_for(list);
  item.region = ItemRegion{region.data(), static_cast<std::int64_t>(region.size())};
  auto events = read(item);
  EXPECT_EQ(events->kinds(), "hc");
  EXPECT_EQ(events->events[1].error, "");
  EXPECT_TRUE(same(region, content));

  std::vector<std::uint8_t> part(1000);
  MurvStorageGetItem ranged = item_for(list, 150000, 1000);
  ranged.region = ItemRegion{part.data(), 1000};
  EXPECT_EQ(read(ranged)->kinds(), "hc");
  EXPECT_TRUE(same(part, std::span(content).subspan(150000, 1000)));
}

TEST_F(ReadItems, StreamFailureEndsTheItemAfterItsData) {
  auto content = sample_content(5000, 34);
  std::vector<FragmentListEntry> entries;
  for (std::size_t i = 0; i < 5; ++i) {
    entries.push_back({builder.leaf(std::span(content).subspan(i * 1000, i == 3 ? 10 : 1000)).hash, i * 1000});
  }
  Address broken = builder.list(entries, content.size());
  auto events = read(item_for(broken, 0, 0, true));
  EXPECT_EQ(events->kinds(), "hdddc");
  EXPECT_EQ(events->events.back().error, "leaf fragment content size 10 does not match expected 1000");
  EXPECT_EQ(events->events.back().address, AddressBytes{});
}

}  // namespace
}  // namespace murv::storage
