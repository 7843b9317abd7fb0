#include "murv-base/src/allocator/growvec/bucket_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "murv-base/src/allocator/growvec/sorted_table.hpp"

namespace murv::base {
namespace {

// A scratch folder removed with the fixture.
class BucketFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "murv-bucket-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// The ranges written with positional writes at their offsets in the chain.
void write_file(const std::string& path, const ByteRanges& ranges) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  off_t offset = 0;
  for (auto range : ranges) {
    std::size_t done = 0;
    while (done < range.size()) {
      ssize_t n = ::pwrite(fd, range.data() + done, range.size() - done, offset);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
      offset += n;
    }
  }
  ::close(fd);
}

// One positional read from `offset` that fills the chain range by range.
void read_into(const std::string& path, off_t offset, FillChain& chain) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (std::span<std::byte> rest = fill_chain_next(chain); !rest.empty(); rest = fill_chain_next(chain)) {
    // Short reads on purpose, so a range is continued where it stopped.
    std::size_t want = rest.size() > 1000 ? 1000 : rest.size();
    ssize_t n = ::pread(fd, rest.data(), want, offset);
    ASSERT_GT(n, 0);
    fill_chain_advance(chain, static_cast<std::size_t>(n));
    offset += n;
  }
  ::close(fd);
}

std::vector<std::byte> file_bytes(const std::string& path) {
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::read(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return bytes;
}

MutableTable random_table(std::size_t n) {
  std::mt19937 random(static_cast<unsigned>(n));
  MutableTable table;
  while (growvec_len(table.records) < n) {
    MutableRecord r{};
    for (auto& b : r.key) b = static_cast<std::uint8_t>(random());
    for (auto& b : r.qualifier) b = static_cast<std::uint8_t>(random());
    for (auto& b : r.value) b = static_cast<std::uint8_t>(random());
    MutableSearch s = growvec_search(table, r.key, r.qualifier);
    if (!s.found) sorted_table_add(table, s.position, r);
  }
  return table;
}

BucketHeader header_for(std::size_t count) {
  BucketHeader header;
  header.store_bytes = {std::byte{3}, std::byte{0}, std::byte{0}, std::byte{0},
                        std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}};
  header.count = count;
  return header;
}

TEST(BucketHeaderCodec, CountIsLittleEndianAfterTheStoreBytes) {
  BucketHeader header;
  for (std::size_t i = 0; i < 8; ++i) header.store_bytes[i] = std::byte(0xA0 + i);
  header.count = 0x0102030405060708;
  auto bytes = encode_bucket_header(header);
  EXPECT_EQ(bytes[0], std::byte{0xA0});
  EXPECT_EQ(bytes[7], std::byte{0xA7});
  EXPECT_EQ(bytes[8], std::byte{0x08});
  EXPECT_EQ(bytes[15], std::byte{0x01});
  BucketHeader back = decode_bucket_header(bytes);
  EXPECT_EQ(back.store_bytes, header.store_bytes);
  EXPECT_EQ(back.count, header.count);
}

TEST_F(BucketFileTest, TablesReadBackIdenticalOverManyChunks) {
  for (std::size_t n : {0, 1, 8, 33, 1000}) {
    MutableTable table = random_table(n);
    auto header = encode_bucket_header(header_for(n));
    std::string file = path("index_00");
    write_file(file, bucket_file_ranges(header, table.order, table.records));
    ASSERT_EQ(std::filesystem::file_size(file), 16 + n * (4 + 80)) << n;

    std::vector<std::byte> bytes = file_bytes(file);
    BucketHeader read_header = decode_bucket_header(std::span<const std::byte, 16>(bytes.data(), 16));
    ASSERT_EQ(read_header.count, n);

    MutableTable loaded;
    loaded.order = growvec_with_len<OrderTable32>(read_header.count);
    loaded.records = growvec_with_len<GrowVec<MutableRecord, 8>>(read_header.count);
    FillChain chain = bucket_fill_chain(loaded.order, loaded.records);
    EXPECT_EQ(growvec_bytes_left(chain), n * 84) << n;
    read_into(file, kBucketHeaderSize, chain);

    EXPECT_EQ(growvec_to_vec(loaded.order), growvec_to_vec(table.order)) << n;
    std::vector<MutableRecord> a = growvec_to_vec(loaded.records);
    std::vector<MutableRecord> b = growvec_to_vec(table.records);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MutableRecord)) == 0) << n;
    // The loaded table answers searches like the one written.
    for (std::size_t k = 0; k < n; k += 7) {
      const MutableRecord& r = sorted_table_at(table, k);
      MutableSearch s = growvec_search(loaded, r.key, r.qualifier);
      ASSERT_TRUE(s.found);
      EXPECT_EQ(s.position, k);
    }
  }
}

TEST_F(BucketFileTest, WholeFileInMemoryBuildsTheSameTables) {
  MutableTable table = random_table(50);
  auto header = encode_bucket_header(header_for(50));
  std::string file = path("index_01");
  write_file(file, bucket_file_ranges(header, table.order, table.records));

  std::vector<std::byte> bytes = file_bytes(file);
  std::span<const std::byte> cursor(bytes);
  BucketHeader read_header = decode_bucket_header(cursor.first<16>());
  cursor = cursor.subspan(16);
  auto order = growvec_read_from<OrderTable32>(cursor, read_header.count);
  ASSERT_TRUE(order.has_value());
  auto records = growvec_read_from<GrowVec<MutableRecord, 8>>(cursor, read_header.count);
  ASSERT_TRUE(records.has_value());
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(growvec_to_vec(*order), growvec_to_vec(table.order));
  std::vector<MutableRecord> a = growvec_to_vec(*records);
  std::vector<MutableRecord> b = growvec_to_vec(table.records);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(MutableRecord)), 0);

  // A truncated file leaves the records short.
  std::span<const std::byte> truncated(bytes.data() + 16, bytes.size() - 17);
  ASSERT_TRUE(growvec_read_from<OrderTable32>(truncated, 50).has_value());
  EXPECT_FALSE((growvec_read_from<GrowVec<MutableRecord, 8>>(truncated, 50).has_value()));
}

TEST_F(BucketFileTest, IndexBucketLayoutIsHeaderOrderThenEntries) {
  IndexTable table;
  for (std::uint8_t h : {3, 1, 2}) {
    IndexEntry e{};
    e.hash[0] = h;
    e.data[31] = h;
    IndexSearch s = growvec_search(table, e.hash, e.qualifier, e.context, IndexSearchMode::hash_qualifier_context);
    sorted_table_add(table, s.insertion_point, e);
  }
  auto header = encode_bucket_header(header_for(3));
  std::string file = path("index_bucket");
  write_file(file, bucket_file_ranges(header, table.order, table.records));
  std::vector<std::byte> bytes = file_bytes(file);
  ASSERT_EQ(bytes.size(), 16u + 3 * 4 + 3 * 96);
  // Order table: records 1, 2, 0 (hashes 1, 2, 3), as little-endian u32.
  const std::uint8_t order[] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 16, order, sizeof(order)), 0);
  // Entries in arrival order.
  EXPECT_EQ(bytes[28], std::byte{3});
  EXPECT_EQ(bytes[28 + 96], std::byte{1});
  EXPECT_EQ(bytes[28 + 2 * 96 + 95], std::byte{2});
}

}  // namespace
}  // namespace murv::base
