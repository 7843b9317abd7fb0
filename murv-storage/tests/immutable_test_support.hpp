// Fixtures shared by the immutable store tests: a temporary root folder,
// fragments whose address matches their payload, log capture and raw file
// access for damaging a store on purpose.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "murv-base/src/log/log.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"
#include "murv-storage/src/local/immutable/bucket_access.hpp"
#include "murv-storage/src/local/immutable/store_open.hpp"
#include "murv-storage/src/pack/level_file.hpp"

namespace murv::storage::immutable_testing {

template <class T>
T run(base::Task<T> task) {
  return base::block_on(std::move(task));
}

class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "murv-immutable-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path store_dir() const { return path_ / "immutable"; }

 private:
  std::filesystem::path path_;
};

struct TestFragment {
  Address address;
  Fragment header;
  Bytes payload;
  std::vector<std::uint8_t> content;
};

inline std::vector<std::uint8_t> make_content(std::uint64_t seed, std::size_t size) {
  std::vector<std::uint8_t> content(size);
  std::mt19937_64 rng(seed);
  for (auto& b : content) b = static_cast<std::uint8_t>(rng());
  return content;
}

// A fragment of `content`; with `compress` a zstd payload when that pays.
inline TestFragment make_fragment(std::vector<std::uint8_t> content, Context context = {}, bool compress = false) {
  TestFragment f;
  f.address.hash = blake3_hash(content);
  f.address.context = context;
  f.header = Fragment{0, static_cast<std::uint32_t>(content.size()), content.size()};
  f.payload = Bytes::copy_of(content);
  if (compress) {
    auto outcome = compress_fragment(f.header, content, CompressionMode::Zstd);
    if (auto* c = std::get_if<CompressedFragment>(&outcome)) {
      f.header = c->header;
      f.payload = c->payload;
    }
  }
  f.content = std::move(content);
  return f;
}

// Compressible text-like content, so that zstd pays.
inline std::vector<std::uint8_t> text_content(std::uint64_t seed, std::size_t size) {
  std::vector<std::uint8_t> content(size);
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>('a' + (rng() % 4));
  return content;
}

inline Partition partition_of(std::uint8_t n) {
  Partition p{};
  p[0] = 0x50;
  p[15] = n;
  return p;
}

// Log records of one test, collected through the process-wide hook.
class LogCapture {
 public:
  LogCapture() {
    {
      std::lock_guard lock(mutex());
      records().clear();
    }
    base::set_min_log_level(base::LogLevel::Trace);
    base::set_log_hook(&hook);
  }
  ~LogCapture() { base::set_log_hook(nullptr); }

  std::vector<std::string> lines(base::LogLevel level) const {
    std::lock_guard lock(mutex());
    std::vector<std::string> out;
    for (const auto& [l, text] : records()) {
      if (l == level) out.push_back(text);
    }
    return out;
  }
  bool contains(base::LogLevel level, std::string_view part) const {
    for (const auto& line : lines(level)) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<base::LogLevel, std::string>>& records() {
    static std::vector<std::pair<base::LogLevel, std::string>> r;
    return r;
  }
  static void hook(base::LogLevel level, std::string_view, std::string_view message) {
    std::lock_guard lock(mutex());
    records().emplace_back(level, std::string(message));
  }
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void flip_byte(const std::filesystem::path& path, std::uint64_t offset) {
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::uint8_t b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
  b ^= 0x5A;
  ASSERT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
  ::close(fd);
}

inline ImmutableStoreOptions test_options() {
  ImmutableStoreOptions options;
  options.refresh_access_time = false;  // records stay comparable across reads
  options.write_delay = 3600;           // no background write during a test unless asked
  return options;
}

inline std::shared_ptr<ImmutableStore> open_store(const TempRoot& root, ImmutableStoreOptions options = test_options()) {
  auto store = run(open_immutable_store(root.path(), options));
  if (!store) ADD_FAILURE() << store.error().message();
  return store ? *store : nullptr;
}

// The record of (partition, address) as the bucket holds it, without
// touching its access time.
inline std::optional<ImmutableData> record_of(const std::shared_ptr<ImmutableStore>& store, const Partition& partition,
                                              const Address& address) {
  return run([](std::shared_ptr<ImmutableStore> s, Partition p, Address a) -> base::Task<std::optional<ImmutableData>> {
    auto locked = co_await read_lock_bucket(s, a.hash);
    if (!locked) co_return std::nullopt;
    BucketSearch found = search(locked->bucket->tables, p, a, SearchDepth::Full);
    if (found.kind != MatchKind::MatchFull) co_return std::nullopt;
    co_return entry_at(locked->bucket->tables, found.found).data;
  }(store, partition, address));
}

inline std::filesystem::path pack_path(const TempRoot& root, std::uint32_t group, std::uint32_t pack_file) {
  return group_directory(root.store_dir(), group) / "pack" / std::to_string(pack_file);
}

}  // namespace murv::storage::immutable_testing
