#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "murv-error-set/src/text/debug_writer.hpp"

namespace murv::error_set {

// The typed error kinds. Each kind is a plain value with its own fields, a user
// message (write_message), a debug form (write_debug) and a numeric code that
// is the same in every error set.

#define MURV_ERROR_KIND_UNIT(Name, Code)                          \
  struct Name {                                                   \
    static constexpr std::string_view name = #Name;               \
    static constexpr std::int32_t code = Code;                    \
    void write_message(std::string& out) const;                   \
    void write_debug(DebugWriter& w) const { w.write(name); }     \
    friend bool operator==(const Name&, const Name&) = default;   \
  };

#define MURV_ERROR_KIND_TEXT(Name, Code, field)                   \
  struct Name {                                                   \
    std::string field;                                            \
    static constexpr std::string_view name = #Name;               \
    static constexpr std::int32_t code = Code;                    \
    void write_message(std::string& out) const;                   \
    void write_debug(DebugWriter& w) const;                       \
    friend bool operator==(const Name&, const Name&) = default;   \
  };

MURV_ERROR_KIND_TEXT(InvalidArguments, 3, reason)
MURV_ERROR_KIND_TEXT(InvalidPath, 4, path)
MURV_ERROR_KIND_TEXT(InvalidAddress, 5, address)
MURV_ERROR_KIND_TEXT(NotALink, 6, path)
MURV_ERROR_KIND_TEXT(NotALayer, 7, path)
MURV_ERROR_KIND_TEXT(NotSupported, 9, operation)
MURV_ERROR_KIND_UNIT(NotAuthenticated, 16)
MURV_ERROR_KIND_UNIT(NotAuthorized, 17)
MURV_ERROR_KIND_UNIT(TokenNotFound, 18)
MURV_ERROR_KIND_UNIT(WriteRequired, 19)
MURV_ERROR_KIND_UNIT(Disconnected, 28)
MURV_ERROR_KIND_TEXT(NotConnected, 29, reason)
MURV_ERROR_KIND_UNIT(Maintenance, 30)
MURV_ERROR_KIND_UNIT(SlowDown, 31)
MURV_ERROR_KIND_TEXT(ServiceUnavailable, 32, reason)
MURV_ERROR_KIND_UNIT(NothingStaged, 40)
MURV_ERROR_KIND_UNIT(BranchAdvanced, 41)
MURV_ERROR_KIND_UNIT(Divergent, 42)
MURV_ERROR_KIND_TEXT(Conflict, 43, path)
MURV_ERROR_KIND_UNIT(LocalModifications, 44)
MURV_ERROR_KIND_UNIT(LockNotOwned, 45)
MURV_ERROR_KIND_UNIT(IdenticalMetadata, 46)
MURV_ERROR_KIND_TEXT(DeleteProtected, 47, branch)
MURV_ERROR_KIND_TEXT(DeleteCurrent, 48, branch)
MURV_ERROR_KIND_TEXT(DeleteDefault, 49, branch)
MURV_ERROR_KIND_UNIT(AlreadyLinked, 56)
MURV_ERROR_KIND_TEXT(BranchAlreadyExists, 57, branch)
MURV_ERROR_KIND_TEXT(RepositoryAlreadyExists, 58, path)
MURV_ERROR_KIND_UNIT(NotFound, 79)
MURV_ERROR_KIND_TEXT(FileNotFound, 82, resource)
MURV_ERROR_KIND_UNIT(NodeNotFound, 83)
MURV_ERROR_KIND_UNIT(LinkNotFound, 84)
MURV_ERROR_KIND_TEXT(LinkPathNotFound, 85, path)
MURV_ERROR_KIND_UNIT(LayerNotFound, 86)
MURV_ERROR_KIND_TEXT(BranchNotFound, 87, branch)
MURV_ERROR_KIND_TEXT(RevisionNotFound, 88, revision)
MURV_ERROR_KIND_TEXT(RepositoryNotFound, 89, repository)
MURV_ERROR_KIND_TEXT(SharedStoreNotFound, 90, path)
MURV_ERROR_KIND_UNIT(LockNotFound, 91)
MURV_ERROR_KIND_UNIT(MissingIdentity, 110)
MURV_ERROR_KIND_UNIT(NoRemote, 111)
MURV_ERROR_KIND_TEXT(Oversized, 118, context)
MURV_ERROR_KIND_UNIT(MaxHistorySearchDepth, 119)

#undef MURV_ERROR_KIND_UNIT
#undef MURV_ERROR_KIND_TEXT

// A walk met `node` under `expected_parent` although its record names `actual_parent`.
struct InvalidNodeHierarchy {
  std::uint32_t node = 0;
  std::uint32_t expected_parent = 0;
  std::uint32_t actual_parent = 0;
  static constexpr std::string_view name = "InvalidNodeHierarchy";
  static constexpr std::int32_t code = 8;
  void write_message(std::string& out) const;
  void write_debug(DebugWriter& w) const;
  friend bool operator==(const InvalidNodeHierarchy&, const InvalidNodeHierarchy&) = default;
};

// A content address: 32-byte hash followed by a 16-byte context.
struct AddressNotFound {
  std::array<std::uint8_t, 48> address{};
  static constexpr std::string_view name = "AddressNotFound";
  static constexpr std::int32_t code = 80;
  void write_message(std::string& out) const;
  void write_debug(DebugWriter& w) const;
  friend bool operator==(const AddressNotFound&, const AddressNotFound&) = default;
};

struct PayloadNotFound {
  std::array<std::uint8_t, 32> hash{};
  static constexpr std::string_view name = "PayloadNotFound";
  static constexpr std::int32_t code = 81;
  void write_message(std::string& out) const;
  void write_debug(DebugWriter& w) const;
  friend bool operator==(const PayloadNotFound&, const PayloadNotFound&) = default;
};

// "<64 hex>-<32 hex>", always both parts.
std::string address_text(const std::array<std::uint8_t, 48>& address);
std::string hash_text(const std::array<std::uint8_t, 32>& hash);

}  // namespace murv::error_set
