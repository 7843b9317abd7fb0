#include "murv-client/src/console/console.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <vector>

#include <fmt/format.h>

#include "murv-client/src/console/progress.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/platform/terminal.hpp"

extern char** environ;

namespace murv::client {

namespace {

std::shared_mutex pager_slot_mutex;
std::weak_ptr<Pager> pager_slot;

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ConsoleWriter& ConsoleWriter::out() {
  static ConsoleWriter writer(STDOUT_FILENO, platform::colour_wanted(STDOUT_FILENO));
  return writer;
}

ConsoleWriter& ConsoleWriter::err() {
  static ConsoleWriter writer(STDERR_FILENO, platform::colour_wanted(STDERR_FILENO));
  return writer;
}

std::expected<void, std::string> ConsoleWriter::write_locked(std::string_view text) {
  if (colour_) return write_all(fd_, text);
  return write_all(fd_, style::strip_csi(text));
}

std::expected<void, std::string> ConsoleWriter::write(std::string_view text) {
  auto guard = suspend_progress();
  std::lock_guard lock(mutex_);
  if (auto pager = current_pager()) {
    // The pager sits on a terminal, so it gets the colours whenever standard output would.
    return pager->write(colour_ ? std::string(text) : style::strip_csi(text));
  }
  return write_locked(text);
}

std::expected<void, std::string> ConsoleWriter::write_direct(std::string_view text) {
  std::lock_guard lock(mutex_);
  return write_locked(text);
}

Pager::~Pager() {
  if (input_ >= 0) ::close(input_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    auto message = fmt::format("Failed to wait on pager: {}\n", std::strerror(errno));
    std::lock_guard lock(ConsoleWriter::err().lock());
    (void)ConsoleWriter::err().write_locked(message);
    break;
  }
}

std::expected<void, std::string> Pager::write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (input_ < 0) return std::unexpected(std::string("Pager process stdin not available"));
  return write_all(input_, bytes);
}

std::vector<std::string> pager_command(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    if (!blank) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.size() == 1 && words[0] == "more.com") return {"less", "-FRX"};
  return words;
}

std::shared_ptr<Pager> start_pager(std::string_view pager_text) {
  std::shared_ptr<Pager> pager;
  auto words = platform::is_terminal(STDOUT_FILENO) ? pager_command(pager_text) : std::vector<std::string>{};
  if (!words.empty()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      ::close(fds[0]);
      if (rc == 0) {
        pager = std::make_shared<Pager>(pid, fds[1]);
      } else {
        ::close(fds[1]);
      }
    }
  }
  std::unique_lock lock(pager_slot_mutex);
  pager_slot = pager;
  return pager;
}

std::shared_ptr<Pager> current_pager() {
  std::shared_lock lock(pager_slot_mutex);
  return pager_slot.lock();
}

}  // namespace murv::client
