#include "murv-client/src/output/clone_printer.hpp"

#include <fmt/format.h>

#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::client {

namespace ri = revision::interface;

std::string format_size(std::uint64_t n) {
  if (n <= 1024) return fmt::format("{} bytes", n);
  if (n <= 1048576) return fmt::format("{:.2f} KiB", static_cast<double>(n) / 1024.0);
  if (n <= 1073741824) return fmt::format("{:.2f} MiB", static_cast<double>(n >> 10) / 1024.0);
  return fmt::format("{:.2f} GiB", static_cast<double>(n >> 20) / 1024.0);
}

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  ri::detail::append_hex(out, bytes, count);
  return out;
}

}  // namespace

std::string clone_begin_text(const ri::MurvRepositoryCloneBeginEventData& event) {
  return fmt::format("Cloning repository {} branch {} into {}\n", hex(event.repository, 16),
                     ri::detail::text_view(event.branch), ri::detail::text_view(event.path));
}

std::string clone_end_text(const ri::MurvRepositoryCloneEndEventData& event, float seconds) {
  const auto& count = event.count;
  std::string kept = count.fileRetain || count.fileReplace
                         ? fmt::format(" ({} retained, {} replaced)", count.fileRetain, count.fileReplace)
                         : std::string();
  return fmt::format("Cloned {}/{} files ({}/{}){}\x1b[K\nBranch {}{}{} revision {}\nClone complete in {:.2f}s\n",
                     count.fileComplete, count.fileCount, format_size(count.bytesTransferred),
                     format_size(count.bytesTotal), kept, style::green, ri::detail::text_view(event.branch),
                     style::reset, hex(event.revision, 32), seconds);
}

ClonePrinter::~ClonePrinter() {
  if (bar_) bar_->finish(clear_);
}

void ClonePrinter::on_begin(const ri::MurvRepositoryCloneBeginEventData& event) {
  (void)ConsoleWriter::out().write(clone_begin_text(event));
}

void ClonePrinter::on_end(const ri::MurvRepositoryCloneEndEventData& event) {
  std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started_;
  (void)ConsoleWriter::out().write(clone_end_text(event, elapsed.count()));
}

}  // namespace murv::client
