#include <gtest/gtest.h>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

template <class... Sets>
struct SetList {};

using CompleteSets =
    SetList<es::BranchError, es::CloneError, es::CommitError, es::DependencyError, es::DirtyError,
            es::FileHistoryError, es::FileResetError, es::FilesystemError, es::HistoryError, es::LayerError,
            es::LinkError, es::MergeError, es::PushError, es::RealizeError, es::RepositoryError,
            es::RevisionDiffError, es::RevisionLookupError, es::StageError, es::StateError, es::StatusError,
            es::UnstageError>;

using PartialSets =
    SetList<es::AnchorWriteError, es::ArgumentError, es::CompressionError, es::FindError, es::ImmutableError,
            es::InstanceError, es::LocalUserInfoError, es::LockQueryError, es::LoginError, es::MetadataAccessError,
            es::MetadataError, es::MetadataSetError, es::NodeNameError, es::PathError, es::RemoteError,
            es::ServiceClientError, es::SharedStoreError, es::StorageError, es::StoreError,
            es::TokenExchangeError, es::TokenStoreError, es::TreeLoadError, es::UserInfoError, es::InternalError>;

template <class K, class... Sets>
constexpr bool none_has(SetList<Sets...>) {
  return (!Sets::template has_kind<K> && ...);
}

template <class... Sets>
constexpr bool all_have(SetList<Sets...>, std::size_t variants) {
  return ((Sets::code_table.size() == variants) && ...);
}

template <class S, std::size_t N>
void expect_table(const std::array<std::int32_t, N>& expected) {
  EXPECT_EQ(std::vector<std::int32_t>(S::code_table.begin(), S::code_table.end()),
            std::vector<std::int32_t>(expected.begin(), expected.end()));
}

}  // namespace

TEST(ErrorSets, CompleteSetsHoldEveryKindButTheTwoSpecialOnes) {
  // Kinds are distinct within a set (checked where a set is declared), so 44
  // kinds without these two are exactly the common kinds.
  static_assert(all_have(CompleteSets{}, 45));
  static_assert(none_has<es::InvalidAddress>(CompleteSets{}));
  static_assert(none_has<es::ServiceUnavailable>(CompleteSets{}));
  EXPECT_EQ(es::RepositoryError::variant_names.back(), "Internal");
  EXPECT_EQ(es::TreeLoadError::variant_names.front(), "InvalidArguments");
}

TEST(ErrorSets, GivenCodeTables) {
  expect_table<es::RepositoryError>(std::array<std::int32_t, 45>{
      58, 89, 83, 84, 79, 82, 88, 87, 57, 19, 118, 4, 8, 3, 80, 81, 56, 86, 28, 31, 17, 16, 30,
      111, 9, 90, 43, 40, 41, 85, 6, 7, 91, 45, 18, 46, 44, 48, 49, 47, 42, 119, 29, 110, -1});
  expect_table<es::StorageError>(std::array<std::int32_t, 14>{80, 81, 29, 28, 31, 118, 3, 30, 111, 16, 17, 79, 9, -1});
  expect_table<es::InstanceError>(
      std::array<std::int32_t, 18>{19, 83, 84, 79, 82, 118, 4, 80, 81, 28, 31, 30, 29, 111, 16, 17, 9, -1});
}

TEST(ErrorSets, SameKindSameCodeAndTextWhateverItsPosition) {
  std::array<std::uint8_t, 48> address{};
  auto in_repository = es::make_error<es::RepositoryError>(es::AddressNotFound{address});
  auto in_branch = es::make_error<es::BranchError>(es::AddressNotFound{address});
  EXPECT_EQ(in_repository.index(), 14u);
  EXPECT_EQ(in_branch.index(), 18u);
  EXPECT_EQ(in_repository.code(), 80);
  EXPECT_EQ(in_branch.code(), 80);
  EXPECT_EQ(in_repository.message(), in_branch.message());

  auto write_in_instance = es::make_error<es::InstanceError>(es::WriteRequired{});
  auto write_in_metadata = es::make_error<es::MetadataError>(es::WriteRequired{});
  EXPECT_EQ(write_in_instance.index(), 0u);
  EXPECT_EQ(write_in_metadata.index(), 6u);
  EXPECT_EQ(write_in_instance.code(), 19);
  EXPECT_EQ(write_in_metadata.message(), "Operation requires write access");

  auto not_connected = es::make_error<es::StorageError>(es::NotConnected{"offline"});
  EXPECT_EQ(not_connected.index(), 2u);
  EXPECT_EQ(not_connected.code(), 29);
  EXPECT_EQ(not_connected.message(), "Not connected to remote: offline");

  EXPECT_EQ(es::internal_error_from_text<es::StorageError>("x").index(), 13u);
  EXPECT_EQ(es::internal_error_from_text<es::InstanceError>("x").index(), 17u);
  EXPECT_EQ(es::internal_error_from_text<es::InstanceError>("x").code(), -1);
}

TEST(ErrorSets, ServiceClientReportsThirtyTwo) {
  auto down = es::make_error<es::ServiceClientError>(es::ServiceUnavailable{"no socket"});
  EXPECT_EQ(down.code(), 32);
  EXPECT_EQ(down.message(), "Murv service unavailable: no socket");
  EXPECT_EQ(es::internal_error_from_text<es::ServiceClientError>("x").code(), -1);
}

TEST(ErrorSets, MissingMetadataKeyText) {
  auto missing = es::make_error<es::MetadataError>(es::FileNotFound{"metadata key"});
  EXPECT_EQ(missing.message(), "file not found: metadata key");
  EXPECT_EQ(missing.code(), 82);
}

TEST(ErrorSets, TwoMemberSetsWriteTheSameForms) {
  auto token = es::make_error<es::TokenStoreError>(es::TokenNotFound{});
  EXPECT_EQ(token.message(), "No token stored");
  EXPECT_EQ(token.debug_text().rfind("TokenNotFound(Traced { inner: TokenNotFound, ", 0), 0u);
}

TEST(ErrorSets, SetOfInternalAloneDisplaysItsInternal) {
  es::InternalError error = es::internal_error_from_text<es::InternalError>("only internal");
  error.push_trace_frame(es::Location{"f", 1, 1, es::SharedText::copy_of("while testing")});
  EXPECT_EQ(error.message(), "while testing: only internal");
  EXPECT_EQ(error.debug_text().rfind("Internal(", 0), 0u);
  EXPECT_EQ(error.code(), -1);
}

TEST(ErrorSets, CauseQuestion) {
  auto kind = es::make_error<es::StoreError>(es::SlowDown{});
  EXPECT_EQ(kind.cause(), nullptr);
  auto internal = es::internal_error_from_text<es::StoreError>("root");
  ASSERT_NE(internal.cause(), nullptr);
  EXPECT_EQ(internal.cause()->message(), "root");
  EXPECT_EQ(internal.cause()->cause(), nullptr);
}
