#include "murv-base/src/log/logging.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/core.h>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "murv-base/src/log/log_call.hpp"
#include "murv-base/src/log/log_line.hpp"
#include "murv-base/src/platform/clock.hpp"
#include "murv-base/tests/temp_folder.hpp"

// init_logging sets process-wide state once, so every scenario runs in a fresh process of its
// own and reports its first mismatch as its error output.

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

class Mismatches {
 public:
  void expect(bool ok, const std::string& what) {
    if (!ok && text_.empty()) text_ = what;
  }
  template <typename A, typename B>
  void expect_eq(const A& actual, const B& expected, const std::string& what) {
    expect(actual == expected, fmt::format("{}: got \"{}\", expected \"{}\"", what, actual, expected));
  }
  [[noreturn]] void exit() const {
    if (!text_.empty()) {
      fputs(text_.c_str(), stderr);
      _exit(1);
    }
    _exit(0);
  }

 private:
  std::string text_;
};

#define EXPECT_SCENARIO(...) EXPECT_EXIT((__VA_ARGS__)().exit(), ::testing::ExitedWithCode(0), "^$")

class InitLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The writer appends on its own thread; wait until the file holds the wanted number of lines.
std::string wait_for_lines(const fs::path& file, size_t lines) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string content;
  while (std::chrono::steady_clock::now() < deadline) {
    content = read_file(file);
    if (static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return content;
}

bool thread_named(std::string_view name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm = read_file(task.path() / "comm");
    if (comm == std::string(name) + "\n") return true;
  }
  return false;
}

struct FakeCall : LogCall {
  explicit FakeCall(std::string id) : id(std::move(id)) {}
  std::string_view correlation_id() const override { return id; }
  void send_log_event(LogEventData event) override {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
  std::string id;
  std::mutex mutex;
  std::vector<LogEventData> events;
};

thread_local std::shared_ptr<FakeCall> running_call;
std::shared_ptr<LogCall> find_running_call() { return running_call; }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::precise_system_time().time_since_epoch())
      .count();
}

const std::regex kTimeField(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\])");

std::string strip_times(const std::string& content) { return std::regex_replace(content, kTimeField, "[T]"); }

TEST_F(InitLoggingTest, InvalidTextsReturnInvalidArguments) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder folder;
    struct Case {
      std::string path;
      std::string prefix;
    };
    const Case cases[] = {
        {"\xff\xfe", ""},
        {(folder.path() / "a\xc3").string(), ""},
        {folder.path().string(), "\xc0\xaf"},
        {folder.path().string(), "../escape"},
        {folder.path().string(), "a/b"},
    };
    for (const auto& c : cases) {
      LogSettings settings{true, c.path, c.prefix, 0, 0};
      m.expect_eq(init_logging(settings), 3u, "result for " + c.path + " " + c.prefix);
    }
    m.expect(!log_enabled(LogLevel::Trace) && log_enabled(LogLevel::Debug), "minimum level is Debug");
    m.expect(!logging_settings().has_value(), "settings copy untouched");
    m.expect(fs::is_empty(folder.path()), "nothing created");
    return m;
  });
}

TEST_F(InitLoggingTest, UnusableFolderReturnsFileNotFoundAndLeavesNoWriter) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder folder;
    write_file(folder / "taken", "a file");
    std::string taken = (folder / "taken").string();
    LogSettings settings{true, taken, "", 0, 0};
    m.expect_eq(init_logging(settings), 82u, "result");
    m.expect(!logging_settings().has_value(), "settings copy untouched");
    MURV_LOG_ERROR("murv_base::runtime", "nowhere");
    m.expect(!thread_named("log-writer"), "no writer thread");
    m.expect(!log_enabled(LogLevel::Trace), "hook set up all the same");
    return m;
  });
}

TEST_F(InitLoggingTest, LinesReachTheDailyFileThroughTheWriterThread) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder folder;
    std::string logs = (folder / "a" / "logs").string();
    m.expect_eq(init_logging(LogSettings{true, logs, "", 0, 0}), 0u, "result");

    auto before = std::chrono::system_clock::now();
    MURV_LOG_DEBUG("murv_base::runtime", "x");
    MURV_LOG_TRACE("murv_base::runtime", "never written");
    MURV_LOG_ERROR("murv_revision::branch::merge", "two\nlines");
    std::thread([] { MURV_LOG_WARN("murv_base::fs::lock", "from {} thread", "another"); }).join();

    std::string content = wait_for_lines(fs::path(logs) / "murv.log", 4);
    m.expect_eq(strip_times(content),
                std::string("[T] [-] [Debug] [murv_base::runtime] x\n"
                            "[T] [-] [Error] [murv_revision::branch::merge] two\nlines\n"
                            "[T] [-] [Warn] [murv_base::fs::lock] from another thread\n"),
                "log file");
    m.expect(thread_named("log-writer"), "a thread named log-writer");
    std::smatch time;
    std::regex_search(content, time, kTimeField);
    m.expect_eq(time.str().substr(1, 10), format_utc_millis(before).substr(0, 10), "UTC date in the first field");

    auto copy = logging_settings();
    m.expect(copy.has_value(), "settings copy written");
    if (copy) {
      m.expect(copy->log_to_file, "copy: log_to_file");
      m.expect_eq(copy->file_path.value_or("<absent>"), logs, "copy: file_path");
      m.expect_eq(copy->file_prefix.value_or("<absent>"), std::string("<absent>"), "copy: file_prefix");
      m.expect_eq(copy->level, 3u, "copy: level");
      m.expect_eq(copy->max_files, 0u, "copy: max_files");
    }
    return m;
  });
}

TEST_F(InitLoggingTest, RecordsDuringACallCarryItsIdAndReachItsCaller) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder folder;
    set_current_log_call_source(&find_running_call);
    auto call = std::make_shared<FakeCall>("0f8e4b0c-1d2a-4c51-9a57-3f2e0b6d7c11");

    // Without a log file, records still reach the caller.
    m.expect_eq(init_logging(LogSettings{false, "", "", 0, 0}), 0u, "result without file");
    m.expect(!logging_settings().has_value(), "no settings copy without file");
    running_call = call;
    auto start = now_ms();
    MURV_LOG_INFO("murv_base::runtime", "before the file");
    running_call = nullptr;
    m.expect_eq(call->events.size(), 1u, "events without file");
    if (call->events.size() == 1) {
      const LogEventData& event = call->events[0];
      m.expect(event.level == LogLevel::Info, "event level");
      m.expect_eq(event.category, 0u, "event category");
      m.expect(event.timestamp >= start && event.timestamp <= now_ms(), "event timestamp is now");
      m.expect_eq(event.location, std::string("murv_base::runtime"), "event location");
      m.expect_eq(event.message, std::string("before the file"), "event message");
    }

    std::string logs = folder.path().string();
    m.expect_eq(init_logging(LogSettings{true, logs, "svc", 5, 3}), 0u, "result with file");
    running_call = call;
    MURV_LOG_WARN("murv_base::fs::lock", "inside");
    MURV_LOG_TRACE("murv_base::fs::lock", "filtered");
    running_call = nullptr;
    MURV_LOG_DEBUG("murv_base::runtime", "outside");

    std::string content = wait_for_lines(folder / "svc.log", 2);
    m.expect_eq(strip_times(content),
                std::string("[T] [0f8e4b0c-1d2a-4c51-9a57-3f2e0b6d7c11] [Warn] [murv_base::fs::lock] inside\n"
                            "[T] [-] [Debug] [murv_base::runtime] outside\n"),
                "log file");
    m.expect_eq(call->events.size(), 2u, "events");
    if (call->events.size() == 2) m.expect_eq(call->events[1].message, std::string("inside"), "second event");
    auto copy = logging_settings();
    m.expect(copy && copy->level == 5 && copy->max_files == 3 && copy->file_prefix == "svc", "settings copy");
    return m;
  });
}

TEST_F(InitLoggingTest, SecondCallKeepsTheFirstWriter) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder first;
    TempFolder second;
    m.expect_eq(init_logging(LogSettings{true, first.path().string(), "", 0, 0}), 0u, "first result");
    m.expect_eq(init_logging(LogSettings{true, second.path().string(), "svc", 4, 2}), 0u, "second result");
    MURV_LOG_INFO("t", "where");
    m.expect_eq(strip_times(wait_for_lines(first / "murv.log", 1)), std::string("[T] [-] [Info] [t] where\n"),
                "first writer's file");
    m.expect_eq(read_file(second / "svc.log"), std::string(), "second file stays empty");
    auto copy = logging_settings();
    m.expect(copy && copy->file_path == second.path().string() && copy->file_prefix == "svc" && copy->level == 4 &&
                 copy->max_files == 2,
             "settings copy holds the second call's values");
    return m;
  });
}

TEST_F(InitLoggingTest, DefaultFolderIsBelowTheLocalDataFolder) {
  EXPECT_SCENARIO([] {
    Mismatches m;
    TempFolder data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    fs::path expected = data.path() / "Zentory" / "murv" / "logs";
    m.expect_eq(default_log_folder(), expected.string(), "default folder");
    m.expect_eq(init_logging(LogSettings{true, "", "", 0, 0}), 0u, "result");
    MURV_LOG_INFO("t", "default");
    m.expect_eq(strip_times(wait_for_lines(expected / "murv.log", 1)), std::string("[T] [-] [Info] [t] default\n"),
                "log file in the default folder");
    return m;
  });
}

}  // namespace
}  // namespace murv::base
