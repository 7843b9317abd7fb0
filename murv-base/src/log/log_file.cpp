#include "murv-base/src/log/log_file.hpp"

#include <errno.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include <date/tz.h>
#include <fmt/core.h>

#include "murv-error-set/src/text/utf8.hpp"
#include "murv-base/src/platform/clock.hpp"
#include "murv-base/src/platform/file_lock.hpp"

namespace murv::base {
namespace {

namespace fs = std::filesystem;
using std::chrono::floor;

date::local_seconds to_local(const LogClock& clock, date::sys_seconds instant) {
  if (clock.zone == nullptr) return date::local_seconds(instant.time_since_epoch());
  return clock.zone->to_local(instant);
}

// The instant of a local time: the earlier one when it occurs twice, none when it is skipped.
std::optional<date::sys_seconds> to_instant(const LogClock& clock, date::local_seconds local) {
  if (clock.zone == nullptr) return date::sys_seconds(local.time_since_epoch());
  auto info = clock.zone->get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  return date::sys_seconds(local.time_since_epoch() - info.first.offset);
}

std::string format_day(date::local_days day) {
  date::year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

bool is_date_suffix(std::string_view text) {
  if (text.size() != 10) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// Only the dated files of this prefix are counted: anything else a user keeps in the folder
// (murv.log.bak, a copy) is never deleted.
void prune_rotated_files(const LogFile& log) {
  std::error_code ec;
  const fs::path listed = log.folder.empty() ? fs::path(".") : log.folder;
  const std::string lead = log.prefix + ".log.";
  std::vector<fs::path> rotated;
  for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (!error_set::is_valid_utf8(name) || !name.starts_with(lead)) continue;
    if (!is_date_suffix(std::string_view(name).substr(lead.size()))) continue;
    rotated.push_back(log.folder / name);
  }
  if (rotated.size() <= log.max_files) return;
  std::sort(rotated.begin(), rotated.end());
  size_t excess = rotated.size() - log.max_files;
  for (size_t i = 0; i < excess; ++i) fs::remove(rotated[i], ec);
}

std::expected<platform::UniqueFd, IoError> open_rotation_lock(const fs::path& lock_path) {
  auto lock = platform::open_lock_file(lock_path);
  if (!lock) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock = platform::open_lock_file(lock_path);
    if (!lock) return std::unexpected(IoError::os(lock.error()));
  }
  return std::move(*lock);
}

std::optional<std::chrono::system_clock::time_point> modification_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

// The zone of $TZ when it names one (":Europe/Berlin" or "Europe/Berlin"), else the machine's.
const date::time_zone* local_zone() {
  const char* tz = ::getenv("TZ");
  if (tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    try {
      return date::locate_zone(name);
    } catch (...) {
      // A POSIX rule text or an unknown name: fall back to the machine's zone.
    }
  }
  return date::current_zone();
}

}  // namespace

LogClock LogClock::system() {
  LogClock clock;
  clock.now = &platform::precise_system_time;
  try {
    const date::time_zone* zone = local_zone();
    // The zone's rules load on first use; do it here so later lookups cannot fail.
    zone->get_info(date::sys_seconds{});
    clock.zone = zone;
  } catch (...) {
    clock.zone = nullptr;
  }
  return clock;
}

std::string local_date_of(const LogClock& clock, std::chrono::system_clock::time_point when) {
  return format_day(floor<date::days>(to_local(clock, floor<std::chrono::seconds>(when))));
}

std::string current_log_date(const LogClock& clock) { return local_date_of(clock, clock.now()); }

std::int64_t next_local_midnight(const LogClock& clock) {
  auto today = floor<date::days>(to_local(clock, floor<std::chrono::seconds>(clock.now())));
  auto tomorrow = date::local_seconds(today + date::days(1));
  auto instant = to_instant(clock, tomorrow);
  if (!instant) instant = to_instant(clock, tomorrow + std::chrono::hours(1));
  if (!instant) {
    instant = to_instant(clock, date::local_seconds(today));
    if (!instant) return 0;
    *instant += std::chrono::seconds(86400);
  }
  return instant->time_since_epoch().count();
}

std::expected<void, IoError> open_log_file(LogFile& log) {
  int fd = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::os(errno));
  log.file = platform::UniqueFd(fd);
  log.date = current_log_date(log.clock);
  log.next_rotation = next_local_midnight(log.clock);
  return {};
}

std::expected<void, IoError> rotate_log_file(LogFile& log) {
  std::error_code ec;
  // An empty folder is the working folder; it must still rotate.
  fs::path canonical = fs::canonical(log.folder.empty() ? fs::path(".") : log.folder, ec);
  if (ec) return std::unexpected(IoError::os(ec.value()));

  auto lock = open_rotation_lock(canonical / "lock");
  if (!lock) return std::unexpected(lock.error());
  if (auto locked = platform::lock_exclusive(*lock); !locked) {
    return std::unexpected(IoError::os(locked.error()));
  }

  log.file.reset();
  fs::path rotated = log.folder / (log.prefix + ".log." + log.date);
  // Whoever finds the dated name free renames and prunes; later processes only reopen.
  if (!fs::exists(fs::symlink_status(rotated, ec))) {
    fs::rename(log.path, rotated, ec);
    prune_rotated_files(log);
  }
  auto opened = open_log_file(log);
  platform::unlock(*lock);
  return opened;
}

std::expected<void, IoError> write_log_bytes(LogFile& log, std::string_view bytes) {
  while (!bytes.empty()) {
    auto now = floor<std::chrono::seconds>(log.clock.now()).time_since_epoch().count();
    if (now >= log.next_rotation) {
      auto rotated = rotate_log_file(log);
      if (!rotated) {
        if (rotated.error().interrupted()) continue;
        return rotated;
      }
    }
    if (!log.file.valid()) return std::unexpected(IoError::other("log file not available"));
    ssize_t written = ::write(log.file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(errno));
    }
    if (written == 0) return std::unexpected(IoError::write_zero("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<LogFile, IoError> make_log_file(fs::path folder, std::string prefix, std::uint64_t max_files,
                                              LogClock clock) {
  std::error_code ec;
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(IoError::os(ec.value()));
  }
  LogFile log;
  log.path = folder / (prefix + ".log");
  log.folder = std::move(folder);
  log.prefix = std::move(prefix);
  log.max_files = max_files;
  log.clock = std::move(clock);
  log.date = current_log_date(log.clock);
  log.next_rotation = next_local_midnight(log.clock);

  // A current file left from an earlier day goes under its own day's name first.
  if (auto modified = modification_time(log.path)) {
    std::string file_date = local_date_of(log.clock, *modified);
    if (file_date != log.date) {
      log.date = std::move(file_date);
      if (auto rotated = rotate_log_file(log); !rotated) return std::unexpected(rotated.error());
    }
  }
  if (auto opened = open_log_file(log); !opened) return std::unexpected(opened.error());
  return log;
}

}  // namespace murv::base
