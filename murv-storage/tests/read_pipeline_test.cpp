#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/read/defragment_to_sink.hpp"
#include "murv-storage/src/read/file_writer.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/read_stream.hpp"
#include "murv-storage/src/read/tree_walk.hpp"
#include "read_test_support.hpp"

namespace murv::storage {
namespace {

using namespace read_test;

class ReadPipeline : public testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             fmt::format("murv-read-pipeline-{}-{}", ::getpid(), testing::UnitTest::GetInstance()->random_seed());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  FetchedFragment root_of(const Address& address) {
    auto fetched = run(get_fragment(builder.fetch_context().options, builder.store, builder.partition, address, nullptr));
    EXPECT_TRUE(fetched);
    return *fetched;
  }

  // Runs the walk alone and collects its jobs.
  ReadResult<std::vector<LeafJob>> walk(const Address& root, ContentRange range) {
    auto [tx, rx] = base::channel<LeafJob>(100000);
    auto walked = run(walk_fragment_tree(builder.fetch_context(), root, root_of(root), range, std::move(tx)));
    if (!walked) return std::unexpected(std::move(walked.error()));
    std::vector<LeafJob> jobs;
    while (auto job = rx.try_recv()) jobs.push_back(*job);
    return jobs;
  }

  // Streams `range` of the content and collects the chunks in arrival order.
  ReadResult<std::vector<Bytes>> stream(const Address& address, std::optional<ContentRange> range,
                                        std::size_t stop_after = SIZE_MAX) {
    auto [tx, rx] = base::channel<StreamMessage>(kReadStreamCapacity);
    auto started = run(read_stream(builder.fetch_context(), address, range, std::move(tx)));
    if (!started) return std::unexpected(std::move(started.error()));
    std::vector<Bytes> chunks;
    for (;;) {
      if (chunks.size() == stop_after) break;
      auto message = run(rx.recv());
      if (!message) break;
      if (!*message) return std::unexpected(std::move(message->error()));
      chunks.push_back(**message);
    }
    return chunks;
  }

  std::filesystem::path folder;
  TreeBuilder builder;
};

TEST_F(ReadPipeline, WalkTilesTheRangeInContentOrder) {
  auto content = sample_content(50000, 2);
  Address root = builder.tree(content, 1000, 4);  // three levels of lists
  for (ContentRange range : {ContentRange{0, 50000}, ContentRange{999, 1001}, ContentRange{2500, 33333},
                             ContentRange{49999, 50000}, ContentRange{50000, 50000}, ContentRange{3000, 4000}}) {
    SCOPED_TRACE(testing::Message() << range.start << ".." << range.end);
    auto jobs = walk(root, range);
    ASSERT_TRUE(jobs) << jobs.error().message();
    std::uint64_t next = 0;
    for (const LeafJob& job : *jobs) {
      EXPECT_EQ(job.dest_offset, next);
      EXPECT_LT(job.piece_start, job.piece_end);
      EXPECT_LE(job.piece_end, job.chunk_size);
      next += job.piece_end - job.piece_start;
    }
    EXPECT_EQ(next, range.length());
  }
  // Ends on a chunk boundary: nothing of the next chunk is asked for.
  auto boundary = walk(root, ContentRange{0, 3000});
  ASSERT_TRUE(boundary);
  EXPECT_EQ(boundary->size(), 3u);
}

TEST_F(ReadPipeline, WalkCountsFromTheRootsBase) {
  auto content = sample_content(5000, 3);
  Address root = builder.tree(content, 1000, 10, 1000);
  auto jobs = walk(root, ContentRange{0, 10});
  ASSERT_TRUE(jobs) << jobs.error().message();
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].dest_offset, 0u);
  EXPECT_EQ((*jobs)[0].piece_start, 0u);
  EXPECT_EQ((*jobs)[0].piece_end, 10u);
}

TEST_F(ReadPipeline, WalkChecksWhatTheBufferedReaderChecks) {
  auto bytes = sample_content(300000, 4);
  auto leaf = [&](std::size_t at, std::size_t n) { return builder.leaf(std::span(bytes).subspan(at, n)).hash; };
  Hash zero{};
  auto chain = [&](int lists) {
    Hash below = leaf(0, 10);
    for (int i = 0; i < lists; ++i) below = builder.list({{below, 0}}, 10).hash;
    return Address{below, test_context()};
  };
  struct Case {
    const char* name;
    Address root;
    ContentRange range;
    std::string message;
  };
  const Case cases[] = {
      {"ten levels of lists", chain(10), {0, 10}, "<success>"},
      {"eleven levels of lists", chain(11), {0, 10}, "fragment tree recursion depth exceeded 8"},
      {"a zero hash outside the range", builder.list({{leaf(0, 100), 0}, {zero, 100}}, 200), {0, 50},
       "fragment list entry 1 at content offset 100 has a zero hash"},
      {"an oversized leaf window", builder.list({{leaf(0, 100), 0}, {leaf(0, 100), 100}}, 100 + 262145), {0, 50},
       "fragment list chunk size 262145 exceeds FRAGMENT_SIZE_THRESHOLD 262144"},
      {"equal offsets", builder.list({{leaf(0, 100), 0}, {leaf(100, 100), 0}}, 200), {0, 50},
       "fragment list chunk has zero size"},
      {"a sublist one byte short",
       builder.list({{leaf(0, 100), 0}, {builder.list({{leaf(100, 99), 100}}, 99).hash, 100}}, 200), {0, 200},
       "<success>"},  // the first child is a leaf: this level is leaves, the load finds the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(walk(c.root, c.range)), c.message);
  }
}

TEST_F(ReadPipeline, StreamDeliversTheRangeInOrder) {
  auto content = sample_content(3 * 1024 * 1024 + 123, 6);
  Address root = builder.tree(content, 64 * 1024, 5);
  for (std::optional<ContentRange> range :
       {std::optional<ContentRange>{}, std::optional<ContentRange>{ContentRange{100000, 2000000}},
        std::optional<ContentRange>{ContentRange{3 * 1024 * 1024, 9999999}}}) {
    auto chunks = stream(root, range);
    ASSERT_TRUE(chunks) << chunks.error().message();
    std::vector<std::uint8_t> joined;
    for (const Bytes& chunk : *chunks) joined.insert(joined.end(), chunk.data(), chunk.data() + chunk.size());
    const ContentRange clamped = clamp_range(range, content.size());
    EXPECT_TRUE(same(joined, std::span(content).subspan(clamped.start, clamped.length())));
  }
}

TEST_F(ReadPipeline, StreamFailureComesAfterTheChunksBefore) {
  auto content = sample_content(10 * 1000, 7);
  std::vector<FragmentListEntry> entries;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::size_t n = i == 4 ? 999 : 1000;  // the fifth leaf leaves a gap
    entries.push_back({builder.leaf(std::span(content).subspan(i * 1000, n)).hash, i * 1000});
  }
  Address root = builder.list(entries, content.size());
  LogCapture logs;
  auto chunks = stream(root, std::nullopt);
  ASSERT_FALSE(chunks);
  EXPECT_EQ(chunks.error().message(), "leaf fragment content size 999 does not match expected 1000");
  auto warns = logs.at(base::LogLevel::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0], "error while defragmenting during read_stream: leaf fragment content size 999 does not match expected 1000");
}

TEST_F(ReadPipeline, WriterChecksEveryPieceAndTheWholeFile) {
  auto make = [](std::uint64_t offset, std::size_t n) {
    return LoadedPiece{offset, {}, Bytes::copy_of(sample_content(n, static_cast<std::uint32_t>(offset)))};
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::size_t>> pieces;
    std::uint64_t expected_length;
    std::string message;
  };
  const Case cases[] = {
      {"in order", {{0, 100}, {100, 150}}, 250, "<success>"},
      {"reversed", {{100, 150}, {0, 100}}, 250, "<success>"},
      {"nothing at all", {}, 0, "<success>"},
      {"one byte past the end", {{200, 50}}, 249, "file write out of bounds: offset 200 + 50 > 249"},
      {"offset overflow", {{UINT64_MAX, 1}}, 250, "file write offset + data length overflows usize"},
      {"short", {{0, 100}, {200, 50}}, 250, "defragmented content covers 150 of 250 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = folder / "pieces";
    auto opened = run(io::driver().open_file(path, io::OpenOptions{.read = true, .write = true, .create = true,
                                                                    .truncate = true}));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(run(opened->set_file_len(c.expected_length)));
    auto [tx, rx] = base::channel<LoadedPiece>(16);
    for (const auto& [offset, n] : c.pieces) ASSERT_TRUE(tx.try_send(make(offset, n)));
    { [[maybe_unused]] auto done = std::move(tx); }
    auto written = run(write_pieces_to_file(*opened, c.expected_length, std::move(rx)));
    EXPECT_EQ(text_of(written), c.message);
    if (written) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      ASSERT_EQ(file.size(), c.expected_length);
      for (const auto& [offset, n] : c.pieces) {
        EXPECT_TRUE(same(std::span(file).subspan(offset, n), sample_content(n, static_cast<std::uint32_t>(offset))));
      }
    }
  }
}

// A store that hands out fresh copies and counts the content bytes alive at once.
struct HeldBytes {
  std::atomic<std::int64_t> live{0};
  std::atomic<std::int64_t> peak{0};
  Bytes counted_copy(const Bytes& source) {
    // Built in place: a copy would be counted off twice.
    struct Owner {
      Owner(HeldBytes* h, std::span<const std::uint8_t> b) : held(h), bytes(b.begin(), b.end()) {}
      Owner(const Owner&) = delete;
      ~Owner() { held->live -= static_cast<std::int64_t>(bytes.size()); }
      HeldBytes* held;
      std::vector<std::uint8_t> bytes;
    };
    auto owner = std::make_shared<Owner>(this, source.span());
    const std::int64_t now = live += static_cast<std::int64_t>(source.size());
    std::int64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return Bytes(owner, owner->bytes.data(), owner->bytes.size());
  }
};

class CopyingStore final : public ImmutableStoreInterface {
 public:
  CopyingStore(ImmutableStoreHandle inner, HeldBytes* held) : inner_(std::move(inner)), held_(held) {}
  StoreTypeId store_type_id() const override { return inner_->store_type_id(); }
  bool is_local() const override { return true; }
  std::uint32_t parameter() const override { return 0; }
  std::uint32_t parameter_span() const override { return 1; }
  std::uint32_t parameter_count() const override { return 1; }
  base::Task<error_set::Result<GetAnswer, StoreError>> get(Partition partition, Address address) override {
    auto answer = co_await inner_->get(partition, address);
    if (answer) {
      answer->payload = held_->counted_copy(answer->payload);
      co_await base::sleep_for(std::chrono::microseconds(200));
    }
    co_return answer;
  }
  base::Task<error_set::Result<GetIntoAnswer, StoreError>> get_into(Partition, Address address,
                                                                   std::span<std::uint8_t>) override {
    co_return std::unexpected(error_set::make_error<StoreError>(error_set::AddressNotFound{address_bytes(address)}));
  }
  base::Task<bool> wait_bucket_locks(std::chrono::nanoseconds t) override { return inner_->wait_bucket_locks(t); }
  base::Task<error_set::Result<void, StoreError>> resolve(Partition p, std::span<const Address> a,
                                                          std::span<ResolvedAddress> r) override {
    return inner_->resolve(p, a, r);
  }
  base::Task<error_set::Result<MetadataAnswer, StoreError>> metadata(Partition p, Address a) override {
    return inner_->metadata(p, a);
  }
  base::Task<error_set::Result<void, StoreError>> put(Partition p, Address a, Fragment h, std::optional<Bytes> b,
                                                      bool f) override {
    return inner_->put(p, a, h, std::move(b), f);
  }
  base::Task<error_set::Result<void, StoreError>> obliterate(Partition p, Address a,
                                                             std::shared_ptr<ObliterateCounters> c) override {
    return inner_->obliterate(p, a, std::move(c));
  }
  base::Task<error_set::Result<std::uint64_t, StoreError>> evict(std::uint64_t c, bool f,
                                                                 std::shared_ptr<MaintenanceProgress> p) override {
    return inner_->evict(c, f, std::move(p));
  }
  base::Task<error_set::Result<std::optional<std::uint64_t>, StoreError>> compact(
      std::uint64_t s, std::optional<std::uint64_t> r, bool f, std::shared_ptr<MaintenanceProgress> p) override {
    return inner_->compact(s, r, f, std::move(p));
  }
  base::Task<std::optional<std::uint64_t>> compaction_resume_point() override { return inner_->compaction_resume_point(); }
  base::Task<void> maintenance_barrier(bool k) override { return inner_->maintenance_barrier(k); }
  std::shared_ptr<ImmutableStoreInterface> optional_handle() override { return nullptr; }
  base::Task<error_set::Result<void, StoreError>> flush(bool s) override { return inner_->flush(s); }
  base::Task<std::uint64_t> entry_count() override { return inner_->entry_count(); }
  base::Task<void> verify(bool h) override { return inner_->verify(h); }
  base::Task<error_set::Result<void, StoreError>> copy(Partition sp, Address sa, Partition tp, Context tc,
                                                       bool m) override {
    return inner_->copy(sp, sa, tp, tc, m);
  }

 private:
  ImmutableStoreHandle inner_;
  HeldBytes* held_;
};

// Leaf content held at once stays within the memory budget, into a file as into a stream
// whose reader is slower than the loads.
TEST_F(ReadPipeline, ReassemblyStaysWithinTheMemoryBudget) {
  // 8 MiB in 16 KiB leaves under a budget of 64 KiB: at most four leaves may hold permits.
  constexpr std::uint64_t kBudgetKiB = 64;
  constexpr std::int64_t kLeaf = 16 * 1024;
  constexpr std::size_t kStreamRoom = 4;
  auto content = sample_content(8 * 1024 * 1024, 11);
  Address root = builder.tree(content, kLeaf, 64, 0, false);
  for (const bool into_file : {true, false}) {
    SCOPED_TRACE(into_file ? "into a file" : "into a stream");
    HeldBytes held;
    auto copying = std::make_shared<CopyingStore>(builder.store, &held);
    FetchContext context{ReadOptions{.decompress = 1, .verify = 1, .local_first = 1}, copying, builder.partition,
                         nullptr};
    auto budget = Limiter::create(kBudgetKiB);
    auto fetched = run(get_fragment(context.options, copying, builder.partition, root, nullptr));
    ASSERT_TRUE(fetched);
    const std::int64_t root_bytes = static_cast<std::int64_t>(fetched->payload.size());
    // Beside the leaves only lists are held: the root, the sublist the walk is in and the
    // sublists fetched ahead of it.
    const std::int64_t lists = root_bytes + static_cast<std::int64_t>(kSublistPrefetch + 2) * 64 * 40;
    held.peak = held.live.load();

    std::vector<std::uint8_t> result;
    if (into_file) {
      auto path = folder / "budgeted";
      auto opened = run(io::driver().open_file(path, io::OpenOptions{.read = true, .write = true, .create = true}));
      ASSERT_TRUE(opened);
      ASSERT_TRUE(run(opened->set_file_len(content.size())));
      auto done = run(defragment_to_sink(context, root, std::move(*fetched), ContentRange{0, content.size()},
                                         FileSink{*opened, content.size()}, budget));
      ASSERT_TRUE(done) << done.error().message();
      EXPECT_LE(held.peak.load(), static_cast<std::int64_t>(kBudgetKiB * 1024) + lists);
      std::ifstream in(path, std::ios::binary);
      result.assign(std::istreambuf_iterator<char>(in), {});
    } else {
      // Pieces handed on give their permits back, so the stream's room and the piece in the
      // reader's hands come on top of the budget.
      auto [tx, rx] = base::channel<StreamMessage>(kStreamRoom);
      auto reader = base::spawn([](base::Receiver<StreamMessage> rx) -> base::Task<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> out;
        while (auto message = co_await rx.recv()) {
          if (!*message) break;
          out.insert(out.end(), (*message)->data(), (*message)->data() + (*message)->size());
          co_await base::sleep_for(std::chrono::microseconds(300));
        }
        co_return out;
      }(std::move(rx)));
      auto done = run(defragment_to_sink(context, root, std::move(*fetched), ContentRange{0, content.size()},
                                         StreamSink{std::move(tx)}, budget));
      ASSERT_TRUE(done) << done.error().message();
      auto joined = run(reader.join());
      ASSERT_TRUE(joined);
      result = std::move(*joined);
      EXPECT_LE(held.peak.load(),
                static_cast<std::int64_t>(kBudgetKiB * 1024) + static_cast<std::int64_t>(kStreamRoom + 1) * kLeaf +
                    lists);
    }
    EXPECT_LE(budget->peak_in_use(), kBudgetKiB);
    EXPECT_EQ(budget->in_use(), 0u);
    EXPECT_TRUE(same(result, content));
  }
}

TEST_F(ReadPipeline, ReaderThatGoesAwayStopsTheStream) {
  auto content = sample_content(4 * 1024 * 1024, 12);
  Address root = builder.tree(content, 16 * 1024, 300, 0, false);
  auto budget_before = memory_limiter()->in_use();
  auto chunks = stream(root, std::nullopt, 3);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(chunks->size(), 3u);
  // Loads still running finish and give their permits back.
  for (int i = 0; i < 200 && memory_limiter()->in_use() != budget_before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(memory_limiter()->in_use(), budget_before);
}

TEST_F(ReadPipeline, ReaderThatGoesAwayStopsLoadsThatAreStillWaiting) {
  auto content = sample_content(4 * 1024 * 1024, 13);
  Address root = builder.tree(content, 16 * 1024, 300, 0, false);
  auto scripted = std::make_shared<ScriptedStore>(builder.store);
  builder.store = scripted;
  // The root and the first three leaves answer; every other get waits far longer than the test.
  std::set<Hash> answered{root.hash};
  for (std::size_t at = 0; at < 3 * 16 * 1024; at += 16 * 1024) {
    answered.insert(blake3_hash(std::span(content).subspan(at, 16 * 1024)));
  }
  struct Waits {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
  };
  auto waits = std::make_shared<Waits>();
  scripted->before_read_of = [waits, answered](Address address) -> base::Task<void> {
    if (answered.contains(address.hash)) co_return;
    struct Ends {
      std::atomic<int>& ended;
      ~Ends() { ++ended; }
    } ends{waits->ended};
    ++waits->started;
    co_await base::sleep_for(std::chrono::hours(1));
  };
  auto chunks = stream(root, std::nullopt, 3);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(chunks->size(), 3u);
  // The reader is gone: the waiting loads are stopped, not left to run out their wait.
  for (int i = 0; i < 6000 && (waits->started.load() == 0 || waits->ended.load() != waits->started.load()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(waits->started.load(), 0);
  EXPECT_EQ(waits->ended.load(), waits->started.load());
}

}  // namespace
}  // namespace murv::storage
