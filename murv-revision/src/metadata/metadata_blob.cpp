#include "murv-revision/src/metadata/metadata_blob.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-revision/src/object/immutable_objects.hpp"
#include "murv-revision/src/util/failure.hpp"

namespace murv::revision {

namespace es = murv::error_set;

namespace {

constexpr std::uint32_t kMagic = 0x6D657461;
constexpr std::uint32_t kVersion = 1;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

bool known_type(std::uint32_t type) { return (type >= 1 && type <= 6) || type == 255; }

}  // namespace

void MetadataBlob::set(std::string_view key, std::span<const std::uint8_t> value, MetadataValueType type) {
  MetadataEntry entry{std::string(key), std::vector<std::uint8_t>(value.begin(), value.end()), type};
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const MetadataEntry& e) { return e.key == key; });
  if (found != entries_.end()) {
    *found = std::move(entry);
  } else {
    entries_.push_back(std::move(entry));
  }
}

void MetadataBlob::set_text(std::string_view key, std::string_view text) {
  set(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), MetadataValueType::String);
}

void MetadataBlob::set_u64(std::string_view key, std::uint64_t value) {
  std::array<std::uint8_t, 8> bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  set(key, bytes, MetadataValueType::Numeric);
}

const MetadataEntry* MetadataBlob::find(std::string_view key) const {
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const MetadataEntry& e) { return e.key == key; });
  return found == entries_.end() ? nullptr : &*found;
}

std::optional<std::string> MetadataBlob::text(std::string_view key) const {
  const MetadataEntry* entry = find(key);
  if (!entry) return std::nullopt;
  std::string text(entry->value.begin(), entry->value.end());
  if (!es::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> MetadataBlob::u64(std::string_view key) const {
  const MetadataEntry* entry = find(key);
  if (!entry || entry->value.size() != 8) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(entry->value[i]) << (8 * i);
  return value;
}

std::vector<std::uint8_t> MetadataBlob::encode() const {
  std::vector<std::uint8_t> out;
  if (entries_.empty()) return out;
  put_u32(out, kMagic);
  put_u32(out, kVersion);
  for (const auto& entry : entries_) {
    put_u32(out, static_cast<std::uint32_t>(entry.key.size()));
    put_u32(out, static_cast<std::uint32_t>(entry.value.size()));
    put_u32(out, static_cast<std::uint32_t>(entry.type));
    out.insert(out.end(), entry.key.begin(), entry.key.end());
    out.insert(out.end(), entry.value.begin(), entry.value.end());
  }
  return out;
}

std::expected<MetadataBlob, std::string> MetadataBlob::decode(std::span<const std::uint8_t> bytes) {
  MetadataBlob blob;
  if (bytes.empty()) return blob;
  if (bytes.size() < 8 || get_u32(bytes, 0) != kMagic) return std::unexpected("not a metadata blob");
  if (get_u32(bytes, 4) != kVersion) return std::unexpected("unsupported metadata format version");
  for (std::size_t at = 8; at < bytes.size();) {
    if (bytes.size() - at < 12) return std::unexpected("truncated metadata entry");
    const std::uint64_t key_size = get_u32(bytes, at);
    const std::uint64_t value_size = get_u32(bytes, at + 4);
    const std::uint32_t type = get_u32(bytes, at + 8);
    at += 12;
    if (!known_type(type)) return std::unexpected("unknown metadata value type");
    if (bytes.size() - at < key_size + value_size) return std::unexpected("truncated metadata entry");
    MetadataEntry entry;
    entry.key.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + key_size));
    at += key_size;
    entry.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + value_size));
    at += value_size;
    entry.type = static_cast<MetadataValueType>(type);
    blob.entries_.push_back(std::move(entry));
  }
  return blob;
}

base::Task<es::Result<storage::Hash, MetadataError>> store_metadata(RepositoryContextHandle repository,
                                                                   const MetadataBlob& blob) {
  const std::vector<std::uint8_t> bytes = blob.encode();
  if (bytes.empty()) co_return storage::Hash{};
  if (bytes.size() > kMetadataBlobLimit) {
    co_return std::unexpected(es::make_error<MetadataError>(es::InvalidArguments{fmt::format(
        "metadata size {} exceeds {} byte limit; store large values as separate blobs and reference them via hash",
        bytes.size(), kMetadataBlobLimit)}));
  }
  auto address = co_await store_blob(std::move(repository), storage::Context{}, storage::Bytes::copy_of(bytes),
                                     storage::WriteOptions{});
  if (!address) {
    co_return failure_with_context<MetadataError>(std::move(address), "writing metadata (local)");
  }
  co_return address->hash;
}

base::Task<es::Result<MetadataBlob, MetadataError>> load_metadata(RepositoryContextHandle repository,
                                                                 storage::Hash hash) {
  auto bytes = co_await read_object(std::move(repository), storage::Address{hash, storage::Context{}});
  if (!bytes) co_return failure_forwarded<MetadataError>(std::move(bytes));
  auto blob = MetadataBlob::decode(std::span(bytes->data(), bytes->size()));
  if (!blob) co_return std::unexpected(es::new_internal_error<MetadataError>(blob.error()));
  co_return std::move(*blob);
}

}  // namespace murv::revision
