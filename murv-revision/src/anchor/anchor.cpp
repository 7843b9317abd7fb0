#include "murv-revision/src/anchor/anchor.hpp"

#include <algorithm>
#include <cstring>

#include "murv-io/src/driver/io_driver.hpp"

namespace murv::revision {

std::array<std::uint8_t, kAnchorSize> Anchor::bytes() const {
  std::array<std::uint8_t, kAnchorSize> out{};
  std::copy(state_hash.begin(), state_hash.end(), out.begin());
  std::copy(branch_id.begin(), branch_id.end(), out.begin() + 32);
  return out;
}

Anchor Anchor::from_bytes(std::span<const std::uint8_t, kAnchorSize> bytes) {
  Anchor anchor;
  std::copy_n(bytes.begin(), 32, anchor.state_hash.begin());
  std::copy_n(bytes.begin() + 32, 16, anchor.branch_id.begin());
  return anchor;
}

base::Task<io::IoResult<Anchor>> read_anchor_file(std::filesystem::path path) {
  auto content = co_await io::driver().read_file(std::move(path));
  if (!content) co_return std::unexpected(std::move(content.error()));
  if (content->size() < kAnchorSize) {
    co_return std::unexpected(
        io::IoError::from_kind(io::IoErrorKind::UnexpectedEof, "anchor file ended before the anchor length"));
  }
  std::array<std::uint8_t, kAnchorSize> bytes{};
  std::memcpy(bytes.data(), content->data(), kAnchorSize);
  co_return Anchor::from_bytes(bytes);
}

}  // namespace murv::revision
