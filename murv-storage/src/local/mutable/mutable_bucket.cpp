#include "murv-storage/src/local/mutable/mutable_bucket.hpp"

#include <chrono>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "murv-base/src/log/log.hpp"
#include "murv-io/src/driver/io_driver.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"
#include "murv-storage/src/local/immutable/store_rules.hpp"

namespace murv::storage {

namespace es = murv::error_set;
using es::StoreError;

namespace {

constexpr std::string_view kMutableTarget = "murv_storage::local::mutable_store";

MutableBucketShape corrupt(std::string reason) {
  MutableBucketShape shape;
  shape.kind = MutableBucketShape::Kind::Corrupt;
  shape.reason = std::move(reason);
  return shape;
}

// Copies `bytes` into the chunks of a vector of exactly bytes.size() / sizeof(item) items.
template <typename V>
V vector_from_bytes(std::span<const std::byte> bytes) {
  auto vector = base::growvec_with_len<V>(bytes.size() / sizeof(typename V::value_type));
  std::size_t offset = 0;
  for (auto range : growvec_chunk_bytes_mut(vector)) {
    std::memcpy(range.data(), bytes.data() + offset, range.size());
    offset += range.size();
  }
  return vector;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += suffix;
  return out;
}

base::Task<io::IoResult<void>> set_aside(const std::filesystem::path& path, std::uint32_t bucket_number) {
  const auto seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  for (unsigned attempt = 0;; ++attempt) {
    const auto target = path.parent_path() / quarantine_name(bucket_number, seconds, attempt);
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && attempt < 100) continue;
    co_return co_await io::driver().rename_file(path, target);
  }
}

void install(MutableBucket& bucket, base::MutableTable table, std::uint32_t version) {
  bucket.table = std::move(table);
  bucket.version = version;
  bucket.loaded.store(true);
}

}  // namespace

MutableBucketShape inspect_mutable_bucket(std::uint64_t length, std::span<const std::byte> head) {
  if (length < MUTABLE_BUCKET_HEADER_SIZE || head.size() < MUTABLE_BUCKET_HEADER_SIZE) {
    return corrupt(fmt::format("file size {} smaller than header size {}", length, MUTABLE_BUCKET_HEADER_SIZE));
  }
  const std::uint64_t n = (length - MUTABLE_BUCKET_HEADER_SIZE) / MUTABLE_RECORD_FILE_SIZE;
  const std::uint32_t header_count = load_le32(head.data() + 8);
  if (n == 0) {
    // A header that promises entries the file does not hold is a torn file, not an
    // empty bucket.
    if (header_count != 0) {
      return corrupt(fmt::format("mutable store bucket header has invalid count {} when expecting {}", header_count, 0));
    }
    return MutableBucketShape{};
  }
  const std::uint32_t version = load_le32(head.data());
  if (version > MUTABLE_BUCKET_VERSION && version < 0xFFFF) {
    MutableBucketShape shape;
    shape.kind = MutableBucketShape::Kind::Newer;
    shape.version = version;
    return shape;
  }
  if (header_count != static_cast<std::uint32_t>(n)) {
    return corrupt(fmt::format("mutable store bucket header has invalid count {} when expecting {}", header_count,
                               static_cast<std::uint32_t>(n)));
  }
  MutableBucketShape shape;
  shape.kind = MutableBucketShape::Kind::Entries;
  shape.version = version;
  shape.count = header_count;
  return shape;
}

std::array<std::byte, MUTABLE_BUCKET_HEADER_SIZE> encode_mutable_bucket_header(std::uint32_t version,
                                                                              std::uint32_t count) {
  std::array<std::byte, MUTABLE_BUCKET_HEADER_SIZE> header{};
  store_le32(header.data(), version);
  store_le32(header.data() + 4, 0);
  store_le32(header.data() + 8, count);
  store_le32(header.data() + 12, 0);
  return header;
}

bool mutable_order_is_valid(const base::MutableTable& table) {
  const std::size_t n = growvec_len(table.records);
  if (growvec_len(table.order) != n) return false;
  std::vector<bool> seen(n, false);
  const MutableEntry* previous = nullptr;
  for (std::uint32_t number : growvec_iter(table.order)) {
    if (number >= n || seen[number]) return false;
    seen[number] = true;
    const MutableEntry& entry = growvec_get(table.records, number);
    if (previous != nullptr && base::compare_mutable_records(*previous, entry) > 0) return false;
    previous = &entry;
  }
  return true;
}

base::Task<es::Result<void, StoreError>> load_mutable_bucket(const std::filesystem::path& folder, std::uint32_t group,
                                                             std::uint32_t bucket_number, MutableBucket& bucket,
                                                             bool strict) {
  if (bucket.loaded.load()) co_return es::Result<void, StoreError>{};
  auto permit = co_await bucket.file_lock.acquire();
  if (!permit) co_return es::fail_text("mutable store bucket file lock closed");
  if (bucket.loaded.load()) co_return es::Result<void, StoreError>{};

  const auto path = folder / "index" / fmt::format("{:02x}", group) / fmt::format("index_{:02x}", bucket_number);
  auto opened = co_await io::driver().read_open_file(path, io::OpenOptions::for_read(), MUTABLE_BUCKET_FIRST_READ);
  if (!opened) {
    if (opened.error().kind() == io::IoErrorKind::NotFound) {
      install(bucket, {}, MUTABLE_BUCKET_VERSION);
      co_return es::Result<void, StoreError>{};
    }
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(opened).error(), "opening mutable store bucket file"));
  }

  const std::uint64_t length = opened->metadata.size;
  const auto head = opened->content.span();
  MutableBucketShape shape = inspect_mutable_bucket(length, head);
  base::MutableTable table;

  if (shape.kind == MutableBucketShape::Kind::Newer) {
    co_return es::forward<StoreError>(
        es::Result<void, StoreError>(std::unexpect, es::internal_error_from_text<StoreError>(INCOMPATIBLE_VERSION_MESSAGE)),
        "Failed to deserialize storage bucket");
  }
  if (shape.kind == MutableBucketShape::Kind::Entries) {
    const std::uint64_t n = shape.count;
    const std::uint64_t order_bytes = 4 * n;
    const std::uint64_t record_bytes = sizeof(MutableEntry) * n;
    const std::uint64_t needed = MUTABLE_BUCKET_HEADER_SIZE + order_bytes + record_bytes;
    if (head.size() >= needed) {
      table.order = vector_from_bytes<base::OrderTable32>(head.subspan(MUTABLE_BUCKET_HEADER_SIZE, order_bytes));
      table.records = vector_from_bytes<base::GrowVec<MutableEntry, 8>>(
          head.subspan(MUTABLE_BUCKET_HEADER_SIZE + order_bytes, record_bytes));
    } else {
      // Larger files: read straight into the chunks of the final vectors.
      table.order = base::growvec_with_len<base::OrderTable32>(n);
      table.records = base::growvec_with_len<base::GrowVec<MutableEntry, 8>>(n);
      std::uint64_t offset = MUTABLE_BUCKET_HEADER_SIZE;
      std::optional<io::IoError> failure;
      std::vector<std::span<std::byte>> targets = growvec_chunk_bytes_mut(table.order);
      for (auto range : growvec_chunk_bytes_mut(table.records)) targets.push_back(range);
      for (auto range : targets) {
        auto read = co_await opened->file.read_exact_into(range, offset);
        if (!read) {
          failure = std::move(read).error();
          break;
        }
        offset += range.size();
      }
      if (failure) shape = corrupt(fmt::format("read bucket data: {}", failure->to_string()));
    }
    if (shape.kind == MutableBucketShape::Kind::Entries && !mutable_order_is_valid(table)) {
      shape = corrupt("mutable store bucket index does not list its entries in key order");
    }
  }

  if (shape.kind == MutableBucketShape::Kind::Corrupt) {
    if (strict) {
      co_return std::unexpected(es::new_internal_error<StoreError>(
          fmt::format("corrupt mutable store bucket {}: {}", path.string(), shape.reason)));
    }
    MURV_LOG_WARN(kMutableTarget,
                  "Resetting corrupt mutable bucket {} after deserialize failure: {}. Bucket lookup state lost; "
                  "entries repopulate from the immutable store / remote on next sync.",
                  path.string(), shape.reason);
    // The damaged bytes are set aside rather than deleted, for whoever can repair them,
    // under a name the level scan does not take for a bucket file.
    auto moved = co_await set_aside(path, bucket_number);
    if (!moved && moved.error().kind() != io::IoErrorKind::NotFound) {
      co_return std::unexpected(es::wrap_error_with_message<StoreError>(
          std::move(moved).error(), "Failed to remove corrupt mutable store bucket"));
    }
    install(bucket, {}, MUTABLE_BUCKET_VERSION);
    co_return es::Result<void, StoreError>{};
  }

  if (shape.kind == MutableBucketShape::Kind::Empty) {
    install(bucket, {}, MUTABLE_BUCKET_VERSION);
  } else {
    install(bucket, std::move(table), shape.version);
  }
  co_return es::Result<void, StoreError>{};
}

base::Task<es::Result<void, StoreError>> write_bucket_file(std::filesystem::path target, std::uint32_t version,
                                                           std::shared_ptr<MutableBucket> bucket,
                                                           std::atomic<std::uint8_t>& dirty) {
  const auto temporary = with_suffix(target, ".tmp");
  auto restore = [&]() -> base::Task<void> {
    dirty.store(1);
    auto removed = co_await io::driver().remove_file(temporary);
    if (!removed && removed.error().kind() != io::IoErrorKind::NotFound) {
      MURV_LOG_WARN("murv_storage::local::immutable_store", "Failed to remove temporary file {}: {}",
                    temporary.string(), removed.error().to_string());
    }
  };

  auto created = co_await io::driver().create_dir_all(target.parent_path());
  if (!created) {
    co_await restore();
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(created).error(), "writing mutable store bucket"));
  }
  const std::size_t count = growvec_len(bucket->table.records);
  if (count != growvec_len(bucket->table.order)) {
    co_await restore();
    co_return es::fail_text("mutable store bucket entry and index count mismatch");
  }

  struct Owner {
    std::array<std::byte, MUTABLE_BUCKET_HEADER_SIZE> header;
    std::shared_ptr<MutableBucket> bucket;
  };
  auto owner = std::make_shared<Owner>(Owner{encode_mutable_bucket_header(version, static_cast<std::uint32_t>(count)),
                                             bucket});
  io::WriteSource source;
  source.pieces.push_back(std::span<const std::byte>(owner->header));
  for (auto range : growvec_chunk_bytes(bucket->table.order)) source.pieces.push_back(range);
  for (auto range : growvec_chunk_bytes(bucket->table.records)) source.pieces.push_back(range);
  source.owner = owner;

  auto written = co_await io::driver().write_file_atomic(temporary, target, io::OpenOptions::for_write_create_truncate(),
                                                         std::move(source));
  if (!written) {
    co_await restore();
    co_return std::unexpected(
        es::wrap_error_with_message<StoreError>(std::move(written).error(), "writing mutable store bucket"));
  }
  co_return es::Result<void, StoreError>{};
}

}  // namespace murv::storage
