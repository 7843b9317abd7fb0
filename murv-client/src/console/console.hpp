#pragma once

// The two console writers, the pager and the rule that ties them to the progress line: every write
// first hides the line, then goes to the pager when one runs, else to the stream.

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace murv::client {

class ConsoleWriter {
 public:
  static ConsoleWriter& out();
  static ConsoleWriter& err();

  // Writes the text under the progress suspension, to the running pager or to the stream;
  // write errors are returned and usually ignored.
  std::expected<void, std::string> write(std::string_view text);
  // Writes to the stream itself, never to a pager (help, Markdown help).
  std::expected<void, std::string> write_direct(std::string_view text);

  bool colour() const { return colour_; }
  int fd() const { return fd_; }
  std::mutex& lock() { return mutex_; }

  // Sends bytes to the stream, keeping or removing colour as chosen at creation. Caller holds lock().
  std::expected<void, std::string> write_locked(std::string_view text);

 private:
  ConsoleWriter(int fd, bool colour) : fd_(fd), colour_(colour) {}

  int fd_;
  bool colour_;
  std::mutex mutex_;
};

class Pager {
 public:
  Pager(pid_t pid, int input) : pid_(pid), input_(input) {}
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  // Closes the pager's input and waits for it: the command ends after the user left the pager.
  ~Pager();

  std::expected<void, std::string> write(std::string_view bytes);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  int input_;
  std::mutex mutex_;
};

// Splits the pager text at ASCII white space; "more.com" (the default) means `less -FRX`.
std::vector<std::string> pager_command(std::string_view text);

// Starts the pager when standard output is a terminal and the text names a program; none otherwise.
std::shared_ptr<Pager> start_pager(std::string_view pager_text);
std::shared_ptr<Pager> current_pager();

// Writes every byte or returns the first error, retrying interrupted writes.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

}  // namespace murv::client
