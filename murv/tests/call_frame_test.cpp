#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-revision/src/context/event_relay.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv/src/frame/call_frame.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::api {
namespace {

namespace ri = revision::interface;
using CoreResult = error_set::Result<void, error_set::BranchError>;

// What a sink saw, in order; `ended` is set by the `end` event, which must come once and last.
struct RecordingSink {
  struct Seen {
    std::uint32_t kind = 0;
    std::int32_t status = 0;
    std::string message;
  };
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();
  std::shared_ptr<std::promise<void>> end = std::make_shared<std::promise<void>>();

  EventSink sink() const {
    return [lock = lock, seen = seen, end = end](const revision::MurvEvent& event) {
      Seen entry{.kind = event.kind};
      if (event.kind == revision::kCompleteEventKind) {
        const auto& data = *static_cast<const ri::MurvCompleteEventData*>(ri::event_record(event));
        entry.status = data.status;
        entry.message = std::string(ri::detail::text_view(data.error.message));
      }
      std::lock_guard held(*lock);
      ASSERT_TRUE(seen->empty() || seen->back().kind != revision::kEndEventKind) << "event after end";
      seen->push_back(entry);
      if (event.kind == revision::kEndEventKind) end->set_value();
    };
  }
  std::vector<std::uint32_t> kinds() const {
    std::lock_guard held(*lock);
    std::vector<std::uint32_t> out;
    for (const auto& s : *seen) out.push_back(s.kind);
    return out;
  }
  Seen complete() const {
    std::lock_guard held(*lock);
    for (const auto& s : *seen)
      if (s.kind == revision::kCompleteEventKind) return s;
    return {};
  }
};

constexpr std::uint32_t kProbeKind = 1000;


TEST(CallFrameTest, OutcomeReachesTheSinkAsCompleteThenEndBeforeTheCodeReturns) {
  struct Case {
    const char* name;
    int emitted;
    bool fail;
    std::int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"quiet success", 0, false, 0, ""},
      {"events then success", 3, false, 0, ""},
      {"events then failure", 2, true, 3, "invalid arguments: bad"},
  };
  for (const auto& c : cases) {
    RecordingSink recorder;
    auto core = [&c]() -> base::Task<CoreResult> {
      auto context = revision::current_revision_context();
      for (int i = 0; i < c.emitted; ++i) context->emit(revision::MurvEvent{.kind = kProbeKind, .body = i});
      if (c.fail) co_return error_set::fail(error_set::InvalidArguments{"bad"});
      co_return CoreResult{};
    };
    auto code = run_call_delegated(call_without_repository("murv::test::probe", {}, recorder.sink(), core));
    EXPECT_EQ(code, c.code) << c.name;
    // finish_relay returned only after the sink saw everything, so nothing is left to wait for.
    std::vector<std::uint32_t> expected(c.emitted, kProbeKind);
    expected.push_back(revision::kCompleteEventKind);
    expected.push_back(revision::kEndEventKind);
    EXPECT_EQ(recorder.kinds(), expected) << c.name;
    EXPECT_EQ(recorder.complete().status, c.code) << c.name;
    EXPECT_EQ(recorder.complete().message, c.message) << c.name;
  }
}

TEST(CallFrameTest, CoreRunsWithTheCallsOptionsAndCorrelation) {
  revision::MurvGlobalArgs options;
  options.correlation_id = std::string("corr\xff", 5);
  options.force = 1;
  std::string seen_correlation;
  std::uint8_t seen_force = 0;
  auto core = [&]() -> base::Task<CoreResult> {
    auto context = revision::current_revision_context();
    seen_correlation = context->relay().correlation;
    seen_force = context->globals().force;
    co_return CoreResult{};
  };
  EXPECT_EQ(run_call_delegated(call_without_repository("murv::test::probe", options, std::nullopt, core)), 0);
  EXPECT_EQ(seen_correlation, "corr\xEF\xBF\xBD");
  EXPECT_EQ(seen_force, 1);
  EXPECT_EQ(revision::try_current_revision_context(), nullptr) << "the context leaked out of the call";
}

TEST(CallFrameTest, MissingRepositoryEndsTheCallWithCode89AndItsResolvedPath) {
  auto folder = std::filesystem::temp_directory_path() / ("murv-frame-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "sub");
  struct Case {
    const char* repository_path;
    std::filesystem::path expected;
  };
  const Case cases[] = {{"", folder}, {"./sub/../sub", folder / "sub"}};
  for (const auto& c : cases) {
    RecordingSink recorder;
    revision::MurvGlobalArgs options;
    options.repository_path = c.repository_path;
    options.working_directory = folder.string();
    bool core_ran = false;
    auto core = [&](revision::RepositoryContextHandle) -> base::Task<CoreResult> {
      core_ran = true;
      co_return CoreResult{};
    };
    auto code = run_call_delegated(call_with_repository("murv::test::probe", revision::RepositoryAccess::Read,
                                                        options, recorder.sink(), core));
    EXPECT_EQ(code, 89);
    EXPECT_FALSE(core_ran);
    EXPECT_EQ(recorder.kinds(), (std::vector<std::uint32_t>{revision::kCompleteEventKind, revision::kEndEventKind}));
    EXPECT_EQ(recorder.complete().message, "Repository not found: " + c.expected.string()) << c.repository_path;
  }
  std::filesystem::remove_all(folder);
}

TEST(CallFrameTest, HolderKeepsTheRelayOpenPastTheCallAndEndComesLast) {
  RecordingSink recorder;
  std::optional<base::Sender<revision::MurvEvent>> held;
  auto core = [&]() -> base::Task<CoreResult> {
    held = revision::hold_relay(revision::current_revision_context()->relay());
    co_return CoreResult{};
  };
  EXPECT_EQ(run_call_delegated(call_without_repository("murv::test::probe", {}, recorder.sink(), core)), 0);
  ASSERT_TRUE(held.has_value());
  (void)held->try_send(revision::MurvEvent{.kind = kProbeKind, .body = 1});
  held.reset();
  recorder.end->get_future().wait();
  EXPECT_EQ(recorder.kinds(),
            (std::vector<std::uint32_t>{revision::kCompleteEventKind, kProbeKind, revision::kEndEventKind}));
}

TEST(CallFrameTest, EventsAfterTheCallAreDroppedWithoutAHolder) {
  RecordingSink recorder;
  std::optional<revision::EventRelay> kept;
  auto core = [&]() -> base::Task<CoreResult> {
    kept = revision::current_revision_context()->relay();
    co_return CoreResult{};
  };
  EXPECT_EQ(run_call_delegated(call_without_repository("murv::test::probe", {}, recorder.sink(), core)), 0);
  kept->emit(revision::MurvEvent{.kind = kProbeKind, .body = 1});
  EXPECT_EQ(recorder.kinds(), (std::vector<std::uint32_t>{revision::kCompleteEventKind, revision::kEndEventKind}));
  EXPECT_EQ(revision::hold_relay(*kept), std::nullopt);
}

}  // namespace
}  // namespace murv::api
