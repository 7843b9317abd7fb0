#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/error/io_error.hpp"
#include "murv-revision/src/records/record_keys.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

inline constexpr std::size_t kAnchorSize = 48;

// Where an instance stands: the hash of a state's root record (zero: the empty state) and the
// branch it is on. Stored as these 48 bytes, nothing else.
struct Anchor {
  storage::Hash state_hash{};
  BranchId branch_id{};

  std::array<std::uint8_t, kAnchorSize> bytes() const;
  static Anchor from_bytes(std::span<const std::uint8_t, kAnchorSize> bytes);
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// The first 48 bytes of a legacy anchor file ("current" or "staged" in the dot directory); a
// shorter file is an unexpected end of file.
base::Task<io::IoResult<Anchor>> read_anchor_file(std::filesystem::path path);

}  // namespace murv::revision
