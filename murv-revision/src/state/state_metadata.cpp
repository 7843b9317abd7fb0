#include "murv-revision/src/state/state_metadata.hpp"

#include <cstring>
#include <string_view>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-storage/src/fragment/little_endian.hpp"

namespace murv::revision {
namespace {

constexpr std::size_t kBlobHeaderSize = 8;
constexpr std::size_t kEntryHeaderSize = 12;

bool known_value_type(std::uint32_t type) { return (type >= 1 && type <= 6) || type == 255; }

std::optional<std::string> utf8_text(std::span<const std::uint8_t> value) {
  std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  if (!error_set::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

template <std::size_t N>
void take_exact(std::span<const std::uint8_t> value, std::array<std::uint8_t, N>& field) {
  if (value.size() == N) std::memcpy(field.data(), value.data(), N);
}

void take_optional_text(std::span<const std::uint8_t> value, std::optional<std::string>& field) {
  if (auto text = utf8_text(value)) field = std::move(*text);
}

void fill_field(std::string_view key, std::span<const std::uint8_t> value, StateMetadata& m) {
  if (key == "message") {
    m.message = utf8_text(value).value_or("<binary>");
  } else if (key == "timestamp") {
    if (value.size() == 8) m.timestamp = storage::load_le64(value.data());
  } else if (key == "branch") {
    take_exact(value, m.branch);
  } else if (key == "created-by") {
    take_optional_text(value, m.created_by);
  } else if (key == "committed-by") {
    take_optional_text(value, m.committed_by);
  } else if (key == "reviewed-by") {
    take_optional_text(value, m.reviewed_by);
  } else if (key == "merged-by") {
    take_optional_text(value, m.merged_by);
  } else if (key == "p4-changelist") {
    take_optional_text(value, m.p4_changelist);
  } else if (key == "change-request") {
    take_optional_text(value, m.change_request);
  } else if (key == "cherry-picked-from") {
    take_exact(value, m.cherry_picked_from);
  } else if (key == "reverted-from") {
    take_exact(value, m.reverted_from);
  }
}

}  // namespace

void decode_state_metadata(std::span<const std::uint8_t> blob, StateMetadata& metadata) {
  const std::uint64_t length = blob.size();
  if (length < kBlobHeaderSize + kEntryHeaderSize) return;
  std::uint64_t at = kBlobHeaderSize;
  while (at + kEntryHeaderSize <= length) {
    const std::uint64_t key_length = storage::load_le32(blob.data() + at);
    const std::uint64_t value_length = storage::load_le32(blob.data() + at + 4);
    const std::uint32_t type = storage::load_le32(blob.data() + at + 8);
    const std::uint64_t end = at + kEntryHeaderSize + key_length + value_length;
    if (end > length) return;
    if (known_value_type(type)) {
      auto key_bytes = blob.subspan(at + kEntryHeaderSize, key_length);
      auto value = blob.subspan(at + kEntryHeaderSize + key_length, value_length);
      std::string key = utf8_text(key_bytes).value_or("<binary>");
      fill_field(key, value, metadata);
    }
    at = end;
  }
}

}  // namespace murv::revision
