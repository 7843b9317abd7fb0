#include "murv-client/src/console/progress.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "murv-client/src/console/console.hpp"
#include "murv-client/src/platform/terminal.hpp"

namespace murv::client {

namespace {

constexpr std::uint16_t bar_cells = 20;
constexpr const char* full_block = "\u2588";
constexpr const char* spinner_frames[] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                          "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
constexpr std::string_view filled_style = "\x1b[97m";
constexpr std::string_view rest_style = "\x1b[37m";
constexpr std::string_view reset = "\x1b[0m";

std::shared_mutex bar_slot_mutex;
std::weak_ptr<ProgressBar> bar_slot;

const char* partial_cell(double fraction) {
  if (fraction >= 0.75) return "\u2593";
  if (fraction >= 0.5) return "\u2592";
  if (fraction >= 0.25) return "\u2591";
  return " ";
}

void write_progress_line(const std::string& line) {
  auto& out = ConsoleWriter::out();
  std::lock_guard lock(out.lock());
  (void)out.write_locked("\x1b[2K\r" + line);
}

}  // namespace

void clear_progress_line() {
  auto& out = ConsoleWriter::out();
  std::lock_guard lock(out.lock());
  (void)out.write_locked("\x1b[2K\r");
}

std::shared_ptr<ProgressBar> ProgressBar::create(std::string message) {
  std::shared_ptr<ProgressBar> bar(new ProgressBar());
  bar->state_.message = std::move(message);
  bar->state_.on_console = platform::is_terminal(STDOUT_FILENO);
  bar->state_.width = platform::terminal_width(STDOUT_FILENO);
  std::shared_ptr<ProgressBar> previous;
  {
    std::shared_lock lock(bar_slot_mutex);
    previous = bar_slot.lock();
  }
  if (previous) {
    (void)ConsoleWriter::err().write(
        "[Warning] ProgressBar created when previous indicator still live; replacing silently\n");
    std::lock_guard lock(previous->mutex_);
    previous->state_.finished = true;
  }
  {
    std::unique_lock lock(bar_slot_mutex);
    bar_slot = bar;
  }
  std::thread([weak = std::weak_ptr<ProgressBar>(bar)] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto strong = weak.lock();
      if (!strong || !strong->tick()) return;
    }
  }).detach();
  return bar;
}

void ProgressBar::set_position(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  state_.position = position;
}

void ProgressBar::set_total(std::uint64_t total, bool provisional) {
  std::lock_guard lock(mutex_);
  state_.total = total;
  state_.provisional = provisional;
}

void ProgressBar::set_unit(std::string unit) {
  std::lock_guard lock(mutex_);
  state_.unit = std::move(unit);
}

bool ProgressBar::shown_locked() const {
  return state_.on_console && *suspended_ == 0 && state_.width > 9 && !state_.finished;
}

void ProgressBar::finish(bool clear) {
  if (!clear) return;
  std::lock_guard lock(mutex_);
  state_.finished = true;
  if (state_.on_console) clear_progress_line();
}

std::string ProgressBar::render(std::uint16_t width) const {
  const State& s = state_;
  if (s.total == 0) {
    const char* frame = spinner_frames[s.ticks % 10];
    return s.message.empty() ? std::string(frame) : fmt::format("{} {}", frame, s.message);
  }
  std::uint16_t cells = std::min(width, bar_cells);
  if (cells == 0) return {};
  double exact = static_cast<double>(cells) * static_cast<double>(s.position) / static_cast<double>(s.total);
  auto filled = static_cast<std::uint64_t>(std::max(0.0, std::floor(exact)));
  std::string bar;
  std::size_t chars = 0;
  // The bar's characters are kept as a list so the filled part can be cut at a character boundary.
  std::vector<std::string> glyphs;
  if (filled < cells) {
    for (std::uint64_t i = 0; i < filled; ++i) glyphs.emplace_back(full_block);
    glyphs.emplace_back(partial_cell(exact - static_cast<double>(filled)));
    while (glyphs.size() < cells) glyphs.emplace_back(" ");
  } else {
    for (std::uint16_t i = 0; i < cells; ++i) glyphs.emplace_back(full_block);
  }
  auto split = static_cast<std::size_t>(
      std::min<unsigned __int128>(cells, static_cast<unsigned __int128>(cells) * s.position / s.total));
  std::string filled_part, rest_part;
  for (const auto& g : glyphs) (chars++ < split ? filled_part : rest_part) += g;
  std::string counts = fmt::format("{}/{}{}", s.position, s.total, s.provisional ? "+" : "");
  if (s.unit) counts += " " + *s.unit;
  std::string line = fmt::format("[{}{}{}{}{}{}] {}", filled_style, filled_part, reset, rest_style, rest_part, reset, counts);
  if (!s.message.empty()) line += "  " + s.message;
  return line;
}

bool ProgressBar::tick() {
  std::lock_guard lock(mutex_);
  if (state_.finished) return false;
  state_.width = platform::terminal_width(STDOUT_FILENO);
  ++state_.ticks;
  if (shown_locked()) {
    std::string line = render(state_.width);
    if (!line.empty()) write_progress_line(line);
  }
  return true;
}

std::optional<SuspendGuard> suspend_progress() {
  std::shared_ptr<ProgressBar> bar;
  {
    std::shared_lock lock(bar_slot_mutex);
    bar = bar_slot.lock();
  }
  if (!bar) return std::nullopt;
  std::lock_guard lock(bar->mutex_);
  if (bar->shown_locked()) clear_progress_line();
  ++*bar->suspended_;
  return SuspendGuard(bar->suspended_);
}

}  // namespace murv::client
