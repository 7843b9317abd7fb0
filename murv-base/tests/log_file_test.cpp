#include "murv-base/src/log/log_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <date/tz.h>
#include <fmt/core.h>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "murv-base/src/log/log_writer.hpp"
#include "murv-base/src/platform/file_lock.hpp"
#include "murv-base/tests/temp_folder.hpp"

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

system_clock::time_point utc(sys_days day, seconds since_midnight = 0s) {
  return system_clock::time_point(day) + since_midnight;
}

std::int64_t epoch_seconds(system_clock::time_point when) {
  return duration_cast<seconds>(when.time_since_epoch()).count();
}

// A clock the test sets by hand.
class ManualClock {
 public:
  explicit ManualClock(system_clock::time_point start) : now_(std::make_shared<std::atomic<system_clock::rep>>()) {
    set(start);
  }
  void set(system_clock::time_point when) { now_->store(when.time_since_epoch().count()); }
  LogClock clock(const date::time_zone* zone = nullptr) const {
    auto now = now_;
    return LogClock{[now] { return system_clock::time_point(system_clock::duration(now->load())); }, zone};
  }

 private:
  std::shared_ptr<std::atomic<system_clock::rep>> now_;
};

void set_modification_time(const fs::path& path, system_clock::time_point when) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = epoch_seconds(when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(LogClockTest, LocalDateAndNextMidnight) {
  struct Case {
    const char* zone;  // null: UTC without a zone
    system_clock::time_point now;
    std::string_view date;
    system_clock::time_point next_midnight;
  };
  const Case cases[] = {
      {nullptr, utc(2025y / 1 / 31, 8h + 15min), "2025-01-31", utc(2025y / 2 / 1)},
      {"UTC", utc(2025y / 1 / 31, 23h + 59min + 59s), "2025-01-31", utc(2025y / 2 / 1)},
      // 00:30 local on the first of February, one hour ahead of UTC.
      {"Europe/Berlin", utc(2025y / 1 / 31, 23h + 30min), "2025-02-01", utc(2025y / 2 / 1, 23h)},
      // Behind UTC: still the previous local day.
      {"America/New_York", utc(2025y / 2 / 1, 3h), "2025-01-31", utc(2025y / 2 / 1, 5h)},
      // Clocks jump from 00:00 to 01:00: rotation is due at 01:00 local (05:00 UTC).
      {"America/Havana", utc(2023y / 3 / 11, 12h), "2023-03-11", utc(2023y / 3 / 12, 5h)},
      // Clocks go back from 01:00 to 00:00: the earlier of the two midnights (04:00 UTC).
      {"America/Havana", utc(2023y / 11 / 4, 12h), "2023-11-04", utc(2023y / 11 / 5, 4h)},
  };
  for (const auto& c : cases) {
    ManualClock manual(c.now);
    LogClock clock = manual.clock(c.zone ? date::locate_zone(c.zone) : nullptr);
    SCOPED_TRACE(c.zone ? c.zone : "no zone");
    EXPECT_EQ(current_log_date(clock), c.date);
    EXPECT_EQ(next_local_midnight(clock), epoch_seconds(c.next_midnight));
  }
}

TEST(LogClockTest, LocalZoneFollowsTz) {
  const char* saved = ::getenv("TZ");
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    const char* tz;
    std::string zone;  // empty: the machine's zone
  };
  const Case cases[] = {{"America/Havana", "America/Havana"}, {":Europe/Berlin", "Europe/Berlin"}, {"CET-1CEST", ""}};
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    LogClock clock = LogClock::system();
    ASSERT_NE(clock.zone, nullptr) << c.tz;
    EXPECT_EQ(clock.zone->name(), c.zone.empty() ? date::current_zone()->name() : c.zone);
  }
  if (previous) {
    ::setenv("TZ", previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFile make(std::string prefix = "murv", std::uint64_t max_files = 8) {
    auto log = make_log_file(folder.path() / "logs", std::move(prefix), max_files, clock.clock());
    EXPECT_TRUE(log.has_value()) << log.error().message();
    return std::move(*log);
  }
  fs::path logs() const { return folder.path() / "logs"; }

  TempFolder folder;
  ManualClock clock{utc(2025y / 1 / 31, 8h)};
};

TEST_F(LogFileTest, StartUpRenamesAFileOfAnEarlierDay) {
  struct Case {
    std::string prefix;
    system_clock::time_point modified;
    std::set<std::string> names;
    std::string current_content;
  };
  const Case cases[] = {
      {"murv", utc(2025y / 1 / 30, 22h), {"murv.log", "murv.log.2025-01-30", "lock"}, ""},
      {"svc", utc(2025y / 1 / 30, 1h), {"svc.log", "svc.log.2025-01-30", "lock"}, ""},
      {"murv", utc(2025y / 1 / 31, 1h), {"murv.log"}, "old\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(logs());
    fs::create_directories(logs());
    write_file(logs() / (c.prefix + ".log"), "old\n");
    set_modification_time(logs() / (c.prefix + ".log"), c.modified);

    LogFile log = make(c.prefix);
    EXPECT_EQ(names_in(logs()), c.names);
    EXPECT_EQ(read_file(logs() / (c.prefix + ".log")), c.current_content);
    EXPECT_EQ(log.date, "2025-01-31");
    EXPECT_EQ(log.next_rotation, epoch_seconds(utc(2025y / 2 / 1)));
    ASSERT_TRUE(write_log_bytes(log, "new\n"));
    EXPECT_EQ(read_file(logs() / (c.prefix + ".log")), c.current_content + "new\n");
  }
}

TEST_F(LogFileTest, WriterRotatesAtTheDateChange) {
  LogFile log = make();
  LogLineQueue before;
  before.push("[2025-01-31T23:59:59.000Z] [-] [Info] [t] last of the day");
  before.close();
  run_log_writer(before, log);

  clock.set(utc(2025y / 2 / 1, 0s));
  LogLineQueue after;
  after.push("[2025-02-01T00:00:00.000Z] [-] [Info] [t] first of the day");
  after.push("[2025-02-01T00:00:01.000Z] [-] [Info] [t] second");
  after.close();
  run_log_writer(after, log);

  EXPECT_EQ(read_file(logs() / "murv.log.2025-01-31"), "[2025-01-31T23:59:59.000Z] [-] [Info] [t] last of the day\n");
  EXPECT_EQ(read_file(logs() / "murv.log"),
            "[2025-02-01T00:00:00.000Z] [-] [Info] [t] first of the day\n"
            "[2025-02-01T00:00:01.000Z] [-] [Info] [t] second\n");
  EXPECT_EQ(log.date, "2025-02-01");
  EXPECT_EQ(log.next_rotation, epoch_seconds(utc(2025y / 2 / 2)));
}

TEST_F(LogFileTest, ALineAndItsLineFeedGoToOneFileWhenTheDayChangesBetweenThem) {
  LogFile log = make();
  // The day changes right after the first look at the clock, that is in the middle of the first line.
  auto looks = std::make_shared<std::atomic<int>>(0);
  log.clock.now = [looks] {
    return looks->fetch_add(1) == 0 ? utc(2025y / 1 / 31, 23h) : utc(2025y / 2 / 1, 1s);
  };
  LogLineQueue lines;
  lines.push("last of the day");
  lines.push("first of the next");
  lines.close();
  run_log_writer(lines, log);
  EXPECT_EQ(read_file(logs() / "murv.log.2025-01-31"), "last of the day\n");
  EXPECT_EQ(read_file(logs() / "murv.log"), "first of the next\n");
}

TEST_F(LogFileTest, RotationKeepsMaxFilesDatedFilesAndNothingElseIsDeleted) {
  fs::create_directories(logs());
  for (int day = 22; day <= 29; ++day) write_file(logs() / fmt::format("murv.log.2025-01-{}", day), "");
  for (const char* other : {"murv.log.bak", "murv.log.2025-1-1", "other.log.2025-01-01", "murv.logs"}) {
    write_file(logs() / other, "keep");
  }
  LogFile log = make("murv", 7);
  clock.set(utc(2025y / 2 / 1, 10s));
  ASSERT_TRUE(write_log_bytes(log, "x\n"));

  std::set<std::string> expected{"murv.log", "lock", "murv.log.bak", "murv.log.2025-1-1", "other.log.2025-01-01",
                                 "murv.logs"};
  for (int day = 24; day <= 31; ++day) {
    if (day != 30) expected.insert(fmt::format("murv.log.2025-01-{}", day));
  }
  EXPECT_EQ(names_in(logs()), expected);
}

TEST_F(LogFileTest, AnotherProcessRotatedFirst) {
  LogFile log = make("murv", 1);
  ASSERT_TRUE(write_log_bytes(log, "mine\n"));
  // Another process has renamed its file already and another already appends to the new one.
  write_file(logs() / "murv.log.2025-01-31", "theirs\n");
  write_file(logs() / "murv.log.2025-01-30", "");
  write_file(logs() / "murv.log.2025-01-29", "");

  clock.set(utc(2025y / 2 / 1, 10s));
  ASSERT_TRUE(write_log_bytes(log, "after\n"));
  EXPECT_EQ(read_file(logs() / "murv.log.2025-01-31"), "theirs\n");
  EXPECT_EQ(read_file(logs() / "murv.log"), "mine\nafter\n");
  EXPECT_EQ(names_in(logs()),
            (std::set<std::string>{"murv.log", "lock", "murv.log.2025-01-31", "murv.log.2025-01-30",
                                   "murv.log.2025-01-29"}));
}

TEST_F(LogFileTest, RotationWaitsForTheFolderLock) {
  LogFile log = make();
  ASSERT_TRUE(write_log_bytes(log, "day one\n"));
  auto held = platform::open_lock_file(fs::canonical(logs()) / "lock");
  ASSERT_TRUE(held);
  ASSERT_EQ(platform::try_lock_exclusive(*held), platform::LockAttempt::acquired);

  clock.set(utc(2025y / 2 / 1, 10s));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    EXPECT_TRUE(write_log_bytes(log, "day two\n"));
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(fs::exists(logs() / "murv.log.2025-01-31"));

  held->reset();
  writer.join();
  EXPECT_EQ(read_file(logs() / "murv.log.2025-01-31"), "day one\n");
  EXPECT_EQ(read_file(logs() / "murv.log"), "day two\n");
  EXPECT_TRUE(fs::exists(logs() / "lock"));
}

TEST_F(LogFileTest, FailedRotationKeepsTheCurrentFileAndRetriesOnTheNextWrite) {
  LogFile log = make();
  fs::path moved = folder.path() / "moved";
  fs::rename(logs(), moved);  // canonicalisation of the folder now fails
  clock.set(utc(2025y / 2 / 1, 10s));
  auto failed = write_log_bytes(log, "lost\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, IoError::Kind::os);
  EXPECT_EQ(failed.error().code, ENOENT);
  EXPECT_TRUE(log.file.valid());

  fs::rename(moved, logs());
  ASSERT_TRUE(write_log_bytes(log, "kept\n"));
  EXPECT_EQ(read_file(logs() / "murv.log"), "kept\n");
  EXPECT_EQ(read_file(logs() / "murv.log.2025-01-31"), "");
}

TEST_F(LogFileTest, ClosedFileIsReportedUntilARotationReopensIt) {
  LogFile log = make();
  log.file.reset();
  auto failed = write_log_bytes(log, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "log file not available");
  clock.set(utc(2025y / 2 / 1));
  EXPECT_TRUE(write_log_bytes(log, "y"));
  EXPECT_EQ(read_file(logs() / "murv.log"), "y");
}

TEST_F(LogFileTest, LogFileInTheWorkingFolderRotates) {
  fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  auto log = make_log_file("", "murv", 8, clock.clock());
  ASSERT_TRUE(log);
  ASSERT_TRUE(write_log_bytes(*log, "one\n"));
  clock.set(utc(2025y / 2 / 1, 10s));
  auto written = write_log_bytes(*log, "two\n");
  fs::current_path(previous);
  ASSERT_TRUE(written);
  EXPECT_EQ(read_file(folder.path() / "murv.log.2025-01-31"), "one\n");
  EXPECT_EQ(read_file(folder.path() / "murv.log"), "two\n");
}

TEST_F(LogFileTest, UnusableFolderIsAnError) {
  write_file(folder.path() / "logs", "a file where the folder should be");
  auto log = make_log_file(logs(), "murv", 8, clock.clock());
  EXPECT_FALSE(log);
}

}  // namespace
}  // namespace murv::base
