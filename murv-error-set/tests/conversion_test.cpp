#include <gtest/gtest.h>

#include "murv-error-set/src/error_set.hpp"

namespace es = murv::error_set;

namespace {

es::Trace three_frames() {
  es::Trace trace = es::Trace::fresh();
  for (std::uint32_t i = 1; i <= 3; ++i) push_location(trace, es::Location{"f", i, i, es::SharedText::copy_of("c")});
  return trace;
}

template <class K>
es::StageError staged(K kind, es::Trace trace = three_frames()) {
  return es::StageError(es::Traced<K>{std::move(kind), std::move(trace)});
}

std::vector<std::uint32_t> lines(const es::Trace& trace) {
  std::vector<std::uint32_t> out;
  for (const auto& l : trace.locations) out.push_back(l.line);
  return out;
}

std::array<std::uint8_t, 48> some_address() {
  std::array<std::uint8_t, 48> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(255 - i);
  return a;
}

}  // namespace

TEST(Conversion, KindTheTargetListsIsRebuiltWithItsFieldsAndTrace) {
  auto rebuilt = es::BranchError::rebuild_error_set(es::erase_error_set(staged(es::BranchNotFound{"topic"})));
  ASSERT_TRUE(rebuilt);
  const auto* traced = rebuilt->get_if<es::BranchNotFound>();
  ASSERT_NE(traced, nullptr);
  EXPECT_EQ(traced->inner.branch, "topic");
  EXPECT_EQ(lines(traced->trace), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(rebuilt->code(), 87);
}

TEST(Conversion, KindTheTargetLacksComesBackWithTheSameBoxAndTrace) {
  es::ErasedError erased = es::erase_error_set(staged(es::BranchNotFound{"topic"}));
  const es::ErrorObject* box = erased.error.get();
  const es::Location* frames = erased.trace.locations.data();
  auto outcome = es::LoginError::rebuild_error_set(std::move(erased));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().error.get(), box);
  EXPECT_EQ(outcome.error().trace.locations.data(), frames);
  EXPECT_EQ(outcome.error().error->message(), "branch not found: topic");
}

TEST(Conversion, InternalIsNeverRebuiltEvenWhenItsCauseIsAListedKind) {
  es::StageError error(es::Traced<es::Internal>{es::Internal{es::make_cause(es::NotFound{})}, three_frames()});
  auto outcome = es::BranchError::rebuild_error_set(es::erase_error_set(std::move(error)));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().error->type_id(), es::type_id_of<es::Internal>());
}

TEST(Conversion, ErasingAnInternalMovesItsCauseWithoutTouchingTheCount) {
  es::Cause cause = es::shared_error_from_str("root");
  es::StageError error(es::Traced<es::Internal>{es::Internal{cause}, three_frames()});
  ASSERT_EQ(cause.use_count(), 2);
  es::ErasedError erased = es::erase_error_set(std::move(error));
  EXPECT_EQ(cause.use_count(), 2);
  es::SharedStoreError converted = es::SharedStoreError::convert_boxed_error(std::move(erased));
  EXPECT_EQ(cause.use_count(), 2);
  EXPECT_EQ(converted.internal()->source.get(), cause.get());
  EXPECT_EQ(lines(converted.trace()), (std::vector<std::uint32_t>{1, 2, 3})) << "no frame is added";
}

TEST(Conversion, KindTheTargetLacksBecomesTheCauseOfInternal) {
  es::SharedStoreError converted = es::SharedStoreError::from_erased(es::erase_error_set(staged(es::Conflict{"a.txt"})));
  ASSERT_TRUE(converted.is_internal());
  EXPECT_EQ(converted.cause()->type_id(), es::type_id_of<es::Conflict>());
  EXPECT_EQ(converted.internal()->source.use_count(), 1);
  EXPECT_EQ(converted.message(), "c: Unable to commit when a.txt is still in conflict");
}

TEST(Conversion, IntoItsOwnSetEveryVariantComesBackUnchanged) {
  auto same = [](es::StageError error) {
    const std::string before = error.debug_text();
    const std::size_t index = error.index();
    es::StageError after = es::StageError::from_erased(es::erase_error_set(std::move(error)));
    EXPECT_EQ(after.index(), index);
    EXPECT_EQ(after.debug_text(), before);
  };
  same(staged(es::NotFound{}));
  same(staged(es::AddressNotFound{some_address()}));
  same(staged(es::InvalidNodeHierarchy{1, 2, 3}));
  same(staged(es::Internal{es::shared_error_from_str("x")}));

  es::StageError internal(es::Traced<es::Internal>{es::Internal{es::shared_error_from_str("x")}, three_frames()});
  EXPECT_FALSE(es::StageError::rebuild_error_set(es::erase_error_set(std::move(internal))));
}

TEST(Conversion, WidestFieldsArriveIdentical) {
  std::array<std::uint8_t, 32> hash{};
  hash[0] = 9;
  hash[31] = 200;
  auto address = es::BranchError::from_erased(es::erase_error_set(staged(es::AddressNotFound{some_address()})));
  auto payload = es::BranchError::from_erased(es::erase_error_set(staged(es::PayloadNotFound{hash})));
  auto hierarchy = es::BranchError::from_erased(es::erase_error_set(staged(es::InvalidNodeHierarchy{7, 3, 5})));
  auto unit = es::BranchError::from_erased(es::erase_error_set(staged(es::NotFound{})));
  EXPECT_EQ(address.get_if<es::AddressNotFound>()->inner.address, some_address());
  EXPECT_EQ(payload.get_if<es::PayloadNotFound>()->inner.hash, hash);
  EXPECT_EQ(hierarchy.get_if<es::InvalidNodeHierarchy>()->inner, (es::InvalidNodeHierarchy{7, 3, 5}));
  EXPECT_TRUE(unit.holds<es::NotFound>());
}

TEST(Conversion, TraceWithOverflowKeepsFlagAndAllSixteenFrames) {
  es::Trace trace = es::Trace::fresh();
  for (std::uint32_t i = 0; i < 20; ++i) push_location(trace, es::Location{"f", i, 0, {}});
  auto rebuilt = es::BranchError::from_erased(es::erase_error_set(staged(es::NotFound{}, trace)));
  EXPECT_TRUE(rebuilt.trace().overflow);
  EXPECT_EQ(lines(rebuilt.trace()), lines(trace));
  EXPECT_EQ(rebuilt.trace().locations.size(), 16u);
}

TEST(Conversion, SetsWithTheSameKindsAreDistinctTypes) {
  static_assert(!std::is_same_v<es::StateError, es::FilesystemError>);
  static_assert(!std::is_same_v<es::StorageError, es::ImmutableError>);
  static_assert(!std::is_same_v<es::MetadataError, es::MetadataAccessError>);
  es::Trace trace = es::Trace::fresh();
  es::StateError state(es::Traced<es::NodeNotFound>{es::NodeNotFound{}, es::Trace::fresh()});
  es::FilesystemError fs(es::Traced<es::NodeNotFound>{es::NodeNotFound{}, es::Trace::fresh()});
  EXPECT_EQ(state.debug_text(), fs.debug_text());
  EXPECT_EQ(state.message(), fs.message());

  // A boxed StateError, as the cause of an Internal, is recognised only as itself.
  es::Cause boxed = es::make_cause(std::move(state));
  EXPECT_NE(es::boxed_as<es::StateError>(boxed.get()), nullptr);
  EXPECT_EQ(es::boxed_as<es::FilesystemError>(boxed.get()), nullptr);
  EXPECT_NE(es::type_id_of<es::StateError>(), es::type_id_of<es::FilesystemError>());
}

TEST(Conversion, EveryStoreFailureEntersAnchorWriteErrorAsInternal) {
  std::vector<es::StoreError> failures;
  failures.push_back(es::make_error<es::StoreError>(es::SlowDown{}));
  failures.push_back(es::make_error<es::StoreError>(es::NotFound{}));
  failures.push_back(es::internal_error_from_text<es::StoreError>("disk full"));
  for (auto& failure : failures) {
    const std::string cause_text = failure.is_internal() ? failure.cause()->message() : failure.message();
    es::Result<void, es::StoreError> result = std::unexpected(std::move(failure));
    auto anchored = es::add_error_context<es::AnchorWriteError>(std::move(result), "failed to store staged anchor");
    ASSERT_FALSE(anchored);
    EXPECT_TRUE(anchored.error().is_internal());
    EXPECT_EQ(anchored.error().message(), "failed to store staged anchor: " + cause_text);
    EXPECT_EQ(anchored.error().trace().locations.back().context.view(), "failed to store staged anchor");
  }
}
