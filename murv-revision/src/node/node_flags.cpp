#include "murv-revision/src/node/node_flags.hpp"

#include <array>

#include "murv-revision/src/node/flag_text.hpp"

namespace murv::revision {
namespace {

// Walk order of the text form.
constexpr std::array<NamedBits, 27> kNamedFlags{{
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

std::string node_flags_text(NodeFlags flags) { return named_bits_text("NodeFlags", kNamedFlags, flags.bits); }

}  // namespace murv::revision
