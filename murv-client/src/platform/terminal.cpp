#include "murv-client/src/platform/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace murv::client::platform {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::uint16_t terminal_width(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool colour_wanted(int fd) {
  const char* force = std::getenv("CLICOLOR_FORCE");
  if (force && std::strcmp(force, "1") == 0) return true;
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && *no_colour) return false;
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return is_terminal(fd);
}

}  // namespace murv::client::platform
