#include <gtest/gtest.h>

#include <string>

#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/tests/revision_test_support.hpp"

namespace murv::revision {
namespace {

using testing::call_context;
using testing::run_in_call;

TEST(ExecutionContext, ReachesSpawnedTasksAcrossResumes) {
  auto context = call_context(MurvGlobalArgs{.sync_data = 1, .stats = 1});
  const ExecutionContext* expected = context.get();
  auto seen = run_in_call(
      []() -> base::Task<std::vector<const ExecutionContext*>> {
        std::vector<const ExecutionContext*> seen;
        seen.push_back(current_revision_context().get());
        co_await base::yield_now();
        seen.push_back(current_revision_context().get());
        std::vector<base::JoinHandle<const ExecutionContext*>> tasks;
        for (int i = 0; i < 8; ++i) {
          tasks.push_back(spawn_in_context([]() -> base::Task<const ExecutionContext*> {
            co_await base::sleep_for(std::chrono::milliseconds(1));
            co_return current_revision_context().get();
          }()));
        }
        for (auto& task : tasks) seen.push_back(base::unwrap_join(co_await task.join()));
        seen.push_back(co_await base::run_blocking([] { return try_current_revision_context().get(); }));
        co_return seen;
      }(),
      context);
  ASSERT_EQ(seen.size(), 11u);
  for (const ExecutionContext* each : seen) EXPECT_EQ(each, expected);
}

TEST(ExecutionContext, OptionsOutsideACallAreOff) {
  EXPECT_EQ(try_current_revision_context(), nullptr);
  EXPECT_FALSE(current_sync_data());
  EXPECT_EQ(current_commit_stats(), nullptr);
  EXPECT_TRUE(run_in_call([]() -> base::Task<bool> { co_return current_sync_data(); }(),
                          call_context(MurvGlobalArgs{.sync_data = 1})));
}

TEST(ExecutionContext, StatisticsAreCreatedOnceAndOnlyWhenAsked) {
  auto stats = run_in_call(
      []() -> base::Task<std::pair<storage::FragmentWriteCounts*, storage::FragmentWriteCounts*>> {
        auto first = spawn_in_context([]() -> base::Task<storage::FragmentWriteCounts*> {
          co_return current_commit_stats().get();
        }());
        auto second = current_commit_stats();
        co_return std::pair{base::unwrap_join(co_await first.join()), second.get()};
      }(),
      call_context(MurvGlobalArgs{.stats = 1}));
  ASSERT_NE(stats.first, nullptr);
  EXPECT_EQ(stats.first, stats.second);
  EXPECT_EQ(run_in_call([]() -> base::Task<storage::FragmentWriteCounts*> { co_return current_commit_stats().get(); }()),
            nullptr);
}

TEST(ExecutionContext, SwitchesFollowTheCallsForce) {
  struct Case {
    std::uint8_t force;
    std::uint8_t optional_switch;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {1, kSwitchAbsent, 0x0123}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0x0123}, {0, 1, 0x0123}, {0, kSwitchAbsent, 0x0123},
  };
  for (const Case& c : cases) {
    auto flags = run_in_call(
        [](std::uint8_t optional_switch) -> base::Task<std::uint16_t> {
          co_return context_switch_value(0x0123, optional_switch);
        }(c.optional_switch),
        call_context(MurvGlobalArgs{.force = c.force}));
    EXPECT_EQ(flags, c.expected) << int(c.force) << " " << int(c.optional_switch);
  }
  // Absent switch never touches the context, so it works outside a call.
  EXPECT_EQ(context_switch_value(7, kSwitchAbsent), 7);
  auto pair = run_in_call([]() -> base::Task<SwitchPair> { co_return context_switch(true); }(),
                          call_context(MurvGlobalArgs{.force = 1}));
  EXPECT_TRUE(pair.value);
  EXPECT_TRUE(pair.force);
}

TEST(ExecutionContext, EventsReachTheSinkOrVanish) {
  auto [sender, receiver] = base::unbounded_channel<MurvEvent>();
  auto with_sink = call_context({}, EventRelay{.correlation = "c", .sender = sender});
  run_in_call(
      []() -> base::Task<void> {
        fragment_write_observer({1, 2, 3}, true);
        co_return;
      }(),
      with_sink);
  auto event = receiver.try_recv();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, kFragmentWriteEventKind);
  auto body = std::any_cast<FragmentWriteEvent>(event->body);
  EXPECT_EQ(body.fragment[2], 3);
  EXPECT_TRUE(body.deduplicated);

  // Background work: a default context has no sender; emitting is harmless.
  run_in_call(
      []() -> base::Task<void> {
        fragment_write_observer({}, false);
        co_return;
      }(),
      default_execution_context());
  // A closed sink drops the event without an error.
  receiver.close();
  run_in_call(
      []() -> base::Task<void> {
        fragment_write_observer({}, false);
        co_return;
      }(),
      with_sink);
}

TEST(ExecutionContext, LossyCorrelationText) {
  EXPECT_EQ(lossy_utf8("abc"), "abc");
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("日本"), "日本");
}

struct OtherValue : base::ContextValue {};

TEST(ExecutionContextDeathTest, NeedingACallOutsideOneStops) {
  EXPECT_DEATH(current_revision_context(), "cannot access a task-local storage value without setting it first");
  EXPECT_DEATH(
      {
        base::ContextHandle other = std::make_shared<OtherValue>();
        base::ContextScope scope(other);
        current_revision_context();
      },
      "ExecutionContext not set on MURV_CONTEXT");
  EXPECT_DEATH(context_switch(true), "cannot access a task-local storage value without setting it first");
}

}  // namespace
}  // namespace murv::revision
