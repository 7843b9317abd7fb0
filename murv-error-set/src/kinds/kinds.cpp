#include "murv-error-set/src/kinds/kinds.hpp"

#include <fmt/format.h>

#include <iterator>

namespace murv::error_set {

#define UNIT_MESSAGE(Name, text) \
  void Name::write_message(std::string& out) const { out += text; }

#define TEXT_MESSAGE(Name, member, tmpl)                                          \
  void Name::write_message(std::string& out) const {                               \
    fmt::format_to(std::back_inserter(out), FMT_STRING(tmpl), member);             \
  }                                                                                \
  void Name::write_debug(DebugWriter& w) const {                                   \
    w.debug_struct(name).field(#member, [&] { w.write_quoted(member); }).finish(); \
  }

TEXT_MESSAGE(InvalidArguments, reason, "invalid arguments: {}")
TEXT_MESSAGE(InvalidPath, path, "invalid path: {}")
TEXT_MESSAGE(InvalidAddress, address, "invalid address: {}")
TEXT_MESSAGE(NotALink, path, "Path is not a link: {}")
TEXT_MESSAGE(NotALayer, path, "Path is not a layer: {}")
TEXT_MESSAGE(NotSupported, operation, "Operation not supported: {}")
UNIT_MESSAGE(NotAuthenticated, "Not authenticated")
UNIT_MESSAGE(NotAuthorized, "Not authorized to access repository")
UNIT_MESSAGE(TokenNotFound, "No token stored")
UNIT_MESSAGE(WriteRequired, "Operation requires write access")
UNIT_MESSAGE(Disconnected, "Disconnected from server")
TEXT_MESSAGE(NotConnected, reason, "Not connected to remote: {}")
UNIT_MESSAGE(Maintenance, "Server is in maintenance mode")
UNIT_MESSAGE(SlowDown, "Store overloaded, slow down")
TEXT_MESSAGE(ServiceUnavailable, reason, "Murv service unavailable: {}")
UNIT_MESSAGE(NothingStaged, "Nothing staged for commit")
UNIT_MESSAGE(BranchAdvanced, "Branch has been advanced by another instance, sync and re-stage to commit")
UNIT_MESSAGE(Divergent, "Branch history is divergent")
TEXT_MESSAGE(Conflict, path, "Unable to commit when {} is still in conflict")
UNIT_MESSAGE(LocalModifications, "Local modifications prevent synchronization")
UNIT_MESSAGE(LockNotOwned, "resource locked by somebody else")
UNIT_MESSAGE(IdenticalMetadata, "New metadata was identical to original")
TEXT_MESSAGE(DeleteProtected, branch, "Unable to delete a protected branch: {}")
TEXT_MESSAGE(DeleteCurrent, branch, "Cannot delete the current branch: {}")
TEXT_MESSAGE(DeleteDefault, branch, "Unable to delete default branch: {}")
UNIT_MESSAGE(AlreadyLinked, "Target repository is already used in a layer")
TEXT_MESSAGE(BranchAlreadyExists, branch, "Branch {} already exists, use switch instead")
TEXT_MESSAGE(RepositoryAlreadyExists, path, "Repository already exist in path {}")
UNIT_MESSAGE(NotFound, "Not found")
TEXT_MESSAGE(FileNotFound, resource, "file not found: {}")
UNIT_MESSAGE(NodeNotFound, "Node not found")
UNIT_MESSAGE(LinkNotFound, "Link not found")
TEXT_MESSAGE(LinkPathNotFound, path, "Link not found at path: {}")
UNIT_MESSAGE(LayerNotFound, "Layer not found")
TEXT_MESSAGE(BranchNotFound, branch, "branch not found: {}")
TEXT_MESSAGE(RevisionNotFound, revision, "revision not found: {}")
TEXT_MESSAGE(RepositoryNotFound, repository, "Repository not found: {}")
TEXT_MESSAGE(SharedStoreNotFound, path, "A shared store was supposed to exist at {}")
UNIT_MESSAGE(LockNotFound, "lock does not exist")
UNIT_MESSAGE(MissingIdentity, "No commit identity configured; pass --identity or set identity in .murv/config.toml")
UNIT_MESSAGE(NoRemote, "No remote configured")
TEXT_MESSAGE(Oversized, context, "Oversized: {}")
UNIT_MESSAGE(MaxHistorySearchDepth, "Branch history has reached maximum search depth")

#undef UNIT_MESSAGE
#undef TEXT_MESSAGE

void InvalidNodeHierarchy::write_message(std::string& out) const {
  // The record's parent comes before the parent the walk came from.
  fmt::format_to(std::back_inserter(out), "Node {} has parent {} but was reached as a child of {}", node,
                 actual_parent, expected_parent);
}

void InvalidNodeHierarchy::write_debug(DebugWriter& w) const {
  w.debug_struct(name)
      .field("node", [&] { w.write_uint(node); })
      .field("expected_parent", [&] { w.write_uint(expected_parent); })
      .field("actual_parent", [&] { w.write_uint(actual_parent); })
      .finish();
}

namespace {
void append_hex(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
}
}  // namespace

std::string address_text(const std::array<std::uint8_t, 48>& address) {
  std::string out;
  out.reserve(97);
  append_hex(out, address.data(), 32);
  out.push_back('-');
  append_hex(out, address.data() + 32, 16);
  return out;
}

std::string hash_text(const std::array<std::uint8_t, 32>& hash) {
  std::string out;
  out.reserve(64);
  append_hex(out, hash.data(), hash.size());
  return out;
}

void AddressNotFound::write_message(std::string& out) const {
  out += "Address not found: ";
  out += address_text(address);
}

void AddressNotFound::write_debug(DebugWriter& w) const {
  w.debug_tuple(name, [&] { w.write(address_text(address)); });
}

void PayloadNotFound::write_message(std::string& out) const {
  out += "Payload not found: ";
  out += hash_text(hash);
}

void PayloadNotFound::write_debug(DebugWriter& w) const {
  w.debug_tuple(name, [&] { w.write(hash_text(hash)); });
}

}  // namespace murv::error_set
