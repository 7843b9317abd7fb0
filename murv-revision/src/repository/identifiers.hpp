#pragma once
// Identifiers made by this process: version 7 UUIDs (milliseconds first, then a
// process-wide counter, so that one process's identifiers sort in creation order),
// and the identifier of every repository's default branch.

#include <array>
#include <cstdint>
#include <string_view>

namespace murv::revision {

using Id16 = std::array<std::uint8_t, 16>;

Id16 new_uuid_v7();
// The first 16 bytes of the BLAKE3 hash of the branch name "main".
Id16 default_branch_id();
inline constexpr std::string_view kDefaultBranchName = "main";
bool is_zero_id(const Id16& id);

}  // namespace murv::revision
