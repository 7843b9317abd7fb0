#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

struct KindRow {
  std::string name;
  std::int32_t code;
  std::string message;
  std::string debug;
  std::int32_t expected_code;
  std::string expected_message;
  std::string expected_debug;
};

template <class K>
KindRow row(K value, std::int32_t code, std::string message, std::string debug) {
  return KindRow{std::string(K::name), K::code, es::message_text(value), es::debug_text(value),
                 code, std::move(message), std::move(debug)};
}

std::array<std::uint8_t, 48> counting_address() {
  std::array<std::uint8_t, 48> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 5 + 1);
  return a;
}

const std::string kAddressText =
    "01060b10151a1f24292e33383d42474c51565b60656a6f74797e83888d92979c-a1a6abb0b5babfc4c9ced3d8dde2e7ec";

}  // namespace

TEST(ErrorKinds, CodesMessagesAndDebugTextsOfEveryKind) {
  const std::vector<KindRow> rows = {
      row(es::InvalidArguments{"x"}, 3, "invalid arguments: x", R"(InvalidArguments { reason: "x" })"),
      row(es::InvalidPath{"a/b"}, 4, "invalid path: a/b", R"(InvalidPath { path: "a/b" })"),
      row(es::InvalidAddress{"zz"}, 5, "invalid address: zz", R"(InvalidAddress { address: "zz" })"),
      row(es::NotALink{"p"}, 6, "Path is not a link: p", R"(NotALink { path: "p" })"),
      row(es::NotALayer{"p"}, 7, "Path is not a layer: p", R"(NotALayer { path: "p" })"),
      row(es::InvalidNodeHierarchy{7, 3, 5}, 8, "Node 7 has parent 5 but was reached as a child of 3",
          "InvalidNodeHierarchy { node: 7, expected_parent: 3, actual_parent: 5 }"),
      row(es::NotSupported{"op"}, 9, "Operation not supported: op", R"(NotSupported { operation: "op" })"),
      row(es::NotAuthenticated{}, 16, "Not authenticated", "NotAuthenticated"),
      row(es::NotAuthorized{}, 17, "Not authorized to access repository", "NotAuthorized"),
      row(es::TokenNotFound{}, 18, "No token stored", "TokenNotFound"),
      row(es::WriteRequired{}, 19, "Operation requires write access", "WriteRequired"),
      row(es::Disconnected{}, 28, "Disconnected from server", "Disconnected"),
      row(es::NotConnected{"r"}, 29, "Not connected to remote: r", R"(NotConnected { reason: "r" })"),
      row(es::Maintenance{}, 30, "Server is in maintenance mode", "Maintenance"),
      row(es::SlowDown{}, 31, "Store overloaded, slow down", "SlowDown"),
      row(es::ServiceUnavailable{"pipe"}, 32, "Murv service unavailable: pipe",
          R"(ServiceUnavailable { reason: "pipe" })"),
      row(es::NothingStaged{}, 40, "Nothing staged for commit", "NothingStaged"),
      row(es::BranchAdvanced{}, 41, "Branch has been advanced by another instance, sync and re-stage to commit",
          "BranchAdvanced"),
      row(es::Divergent{}, 42, "Branch history is divergent", "Divergent"),
      row(es::Conflict{"f.txt"}, 43, "Unable to commit when f.txt is still in conflict",
          R"(Conflict { path: "f.txt" })"),
      row(es::LocalModifications{}, 44, "Local modifications prevent synchronization", "LocalModifications"),
      row(es::LockNotOwned{}, 45, "resource locked by somebody else", "LockNotOwned"),
      row(es::IdenticalMetadata{}, 46, "New metadata was identical to original", "IdenticalMetadata"),
      row(es::DeleteProtected{"b"}, 47, "Unable to delete a protected branch: b", R"(DeleteProtected { branch: "b" })"),
      row(es::DeleteCurrent{"b"}, 48, "Cannot delete the current branch: b", R"(DeleteCurrent { branch: "b" })"),
      row(es::DeleteDefault{"b"}, 49, "Unable to delete default branch: b", R"(DeleteDefault { branch: "b" })"),
      row(es::AlreadyLinked{}, 56, "Target repository is already used in a layer", "AlreadyLinked"),
      row(es::BranchAlreadyExists{"b"}, 57, "Branch b already exists, use switch instead",
          R"(BranchAlreadyExists { branch: "b" })"),
      row(es::RepositoryAlreadyExists{"/r"}, 58, "Repository already exist in path /r",
          R"(RepositoryAlreadyExists { path: "/r" })"),
      row(es::NotFound{}, 79, "Not found", "NotFound"),
      row(es::AddressNotFound{counting_address()}, 80, "Address not found: " + kAddressText,
          "AddressNotFound(" + kAddressText + ")"),
      row(es::PayloadNotFound{}, 81, "Payload not found: " + std::string(64, '0'),
          "PayloadNotFound(" + std::string(64, '0') + ")"),
      row(es::FileNotFound{"log file"}, 82, "file not found: log file", R"(FileNotFound { resource: "log file" })"),
      row(es::NodeNotFound{}, 83, "Node not found", "NodeNotFound"),
      row(es::LinkNotFound{}, 84, "Link not found", "LinkNotFound"),
      row(es::LinkPathNotFound{"l"}, 85, "Link not found at path: l", R"(LinkPathNotFound { path: "l" })"),
      row(es::LayerNotFound{}, 86, "Layer not found", "LayerNotFound"),
      row(es::BranchNotFound{"main"}, 87, "branch not found: main", R"(BranchNotFound { branch: "main" })"),
      row(es::RevisionNotFound{"r1"}, 88, "revision not found: r1", R"(RevisionNotFound { revision: "r1" })"),
      row(es::RepositoryNotFound{"repo"}, 89, "Repository not found: repo",
          R"(RepositoryNotFound { repository: "repo" })"),
      row(es::SharedStoreNotFound{"/s"}, 90, "A shared store was supposed to exist at /s",
          R"(SharedStoreNotFound { path: "/s" })"),
      row(es::LockNotFound{}, 91, "lock does not exist", "LockNotFound"),
      row(es::MissingIdentity{}, 110,
          "No commit identity configured; pass --identity or set identity in .murv/config.toml", "MissingIdentity"),
      row(es::NoRemote{}, 111, "No remote configured", "NoRemote"),
      row(es::Oversized{"too big"}, 118, "Oversized: too big", R"(Oversized { context: "too big" })"),
      row(es::MaxHistorySearchDepth{}, 119, "Branch history has reached maximum search depth",
          "MaxHistorySearchDepth"),
  };
  EXPECT_EQ(rows.size(), 46u) << "45 kinds and ServiceUnavailable";
  std::set<std::int32_t> codes;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.code, r.expected_code);
    EXPECT_EQ(r.message, r.expected_message);
    EXPECT_EQ(r.debug, r.expected_debug);
    EXPECT_TRUE(codes.insert(r.code).second) << "codes are unique per kind";
  }
  EXPECT_EQ(es::Internal::code, -1);
}

TEST(ErrorKinds, TextFieldsAreWrittenUnchangedInMessagesButEscapedInDebugText) {
  struct Case {
    std::string branch;
    std::string message;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {"", "branch not found: ", R"(BranchNotFound { branch: "" })"},
      {"a\"b\\c\nd", "branch not found: a\"b\\c\nd", R"(BranchNotFound { branch: "a\"b\\c\nd" })"},
  };
  for (const auto& c : cases) {
    es::BranchNotFound kind{c.branch};
    EXPECT_EQ(es::message_text(kind), c.message);
    EXPECT_EQ(es::debug_text(kind), c.debug);
  }
}

TEST(ErrorKinds, AddressTextWritesBothPartsEvenWhenTheContextIsZero) {
  std::array<std::uint8_t, 48> address{};
  address[0] = 0xAB;
  address[31] = 0x0F;
  const std::string expected = "ab" + std::string(60, '0') + "0f-" + std::string(32, '0');
  EXPECT_EQ(es::address_text(address), expected);
  EXPECT_EQ(es::message_text(es::AddressNotFound{address}), "Address not found: " + expected);
}

TEST(ErrorKinds, ZeroNodeNumbersPrintAsZero) {
  EXPECT_EQ(es::message_text(es::InvalidNodeHierarchy{0, 0, 4294967295u}),
            "Node 0 has parent 4294967295 but was reached as a child of 0");
}

TEST(ErrorKinds, PrettyDebugOfKindsWithFields) {
  EXPECT_EQ(es::debug_text(es::InvalidNodeHierarchy{7, 3, 5}, true),
            "InvalidNodeHierarchy {\n    node: 7,\n    expected_parent: 3,\n    actual_parent: 5,\n}");
  EXPECT_EQ(es::debug_text(es::PayloadNotFound{}, true), "PayloadNotFound(\n    " + std::string(64, '0') + ",\n)");
  EXPECT_EQ(es::debug_text(es::NotFound{}, true), "NotFound");
}

TEST(ErrorKinds, FmtFormsOfAnErrorValue) {
  es::NotConnected kind{"down"};
  EXPECT_EQ(fmt::format("{}", kind), "Not connected to remote: down");
  EXPECT_EQ(fmt::format("{:?}", kind), R"(NotConnected { reason: "down" })");
  EXPECT_EQ(fmt::format("{:#?}", kind), "NotConnected {\n    reason: \"down\",\n}");
}
