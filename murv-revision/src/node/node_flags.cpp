#include "murv-revision/src/node/node_flags.hpp"

#include <fmt/core.h>

#include <array>
#include <string_view>
#include <utility>

namespace murv::revision {
namespace {

using NamedFlag = std::pair<std::string_view, std::uint16_t>;

// Walk order of the text form.
constexpr std::array<NamedFlag, 27> kNamedFlags{{
    {"NoFlags", NodeFlags::NoFlags},
    {"File", NodeFlags::File},
    {"Link", NodeFlags::Link},
    {"ExternalNameDeprecated", NodeFlags::ExternalNameDeprecated},
    {"Dirty", NodeFlags::Dirty},
    {"Staged", NodeFlags::Staged},
    {"StagedModify", NodeFlags::StagedModify},
    {"StagedAdd", NodeFlags::StagedAdd},
    {"StagedDelete", NodeFlags::StagedDelete},
    {"StagedMove", NodeFlags::StagedMove},
    {"StagedCopy", NodeFlags::StagedCopy},
    {"StagedMerge", NodeFlags::StagedMerge},
    {"StagedMergeConflict", NodeFlags::StagedMergeConflict},
    {"StagedMergeResolved", NodeFlags::StagedMergeResolved},
    {"StagedMergeMine", NodeFlags::StagedMergeMine},
    {"StagedMergeTheirs", NodeFlags::StagedMergeTheirs},
    {"StagedBits", NodeFlags::StagedBits},
    {"StagedMergeBits", NodeFlags::StagedMergeBits},
    {"ActionBits", NodeFlags::ActionBits},
    {"MergeBits", NodeFlags::MergeBits},
    {"DirtyModify", NodeFlags::DirtyModify},
    {"DirtyAdd", NodeFlags::DirtyAdd},
    {"DirtyDelete", NodeFlags::DirtyDelete},
    {"DirtyMove", NodeFlags::DirtyMove},
    {"DirtyCopy", NodeFlags::DirtyCopy},
    {"DirtyBits", NodeFlags::DirtyBits},
    {"Discarded", NodeFlags::Discarded},
}};

}  // namespace

std::string node_flags_text(NodeFlags flags) {
  std::string out = "NodeFlags(";
  std::uint16_t unwritten = flags.bits;
  bool wrote_any = false;
  for (const auto& [name, value] : kNamedFlags) {
    if (value == 0 || (flags.bits & value) != value || (unwritten & value) == 0) continue;
    if (wrote_any) out += " | ";
    out += name;
    wrote_any = true;
    unwritten &= static_cast<std::uint16_t>(~value);
  }
  if (unwritten != 0 || !wrote_any) {
    if (wrote_any) out += " | ";
    out += fmt::format("0x{:x}", unwritten);
  }
  out += ')';
  return out;
}

}  // namespace murv::revision
