#include "murv-client/src/frame/event_output.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/interface/envelope/event.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-revision/src/interface/envelope/record_event.hpp"

namespace murv::client {

namespace ri = revision::interface;

namespace {

std::atomic<bool> dropped_line{false};

}  // namespace

std::expected<std::string, std::string> json_event_line(const revision::MurvEvent& event) {
  const void* record = ri::event_record(event);
  if (record == nullptr) return std::unexpected(fmt::format("event of kind {} has no JSON form", event.kind));
  std::string line;
  revision::json::Writer w(line);
  if (auto written = ri::write_event_json(event.kind, record, w); !written) {
    return std::unexpected(written.error().message);
  }
  line += '\n';
  return line;
}

namespace {

void report_unwritable(const std::string& reason) {
  std::string report;
  revision::json::Writer w(report);
  w.begin_object();
  w.key("error");
  (void)w.string(revision::lossy_utf8(reason));
  w.end_object();
  (void)ConsoleWriter::err().write(report + "\n");
}

}  // namespace

void print_json_event(const revision::MurvEvent& event) {
  if (event.kind == revision::kEndEventKind) return;
  auto line = json_event_line(event);
  if (!line) {
    // A silently missing line would let a reader take a partial result for a whole one.
    dropped_line.store(true, std::memory_order_relaxed);
    report_unwritable(line.error());
    return;
  }
  (void)ConsoleWriter::out().write(*line);
}

bool json_line_dropped() { return dropped_line.load(std::memory_order_relaxed); }

void print_console_event(const revision::MurvEvent& event) {
  if (event.kind != revision::kCompleteEventKind) return;
  const auto* data = static_cast<const ri::MurvCompleteEventData*>(ri::event_record(event));
  if (data == nullptr || data->status == 0) return;
  (void)ConsoleWriter::err().write(fmt::format("{}[Error] {}{}\n", style::bold_red,
                                               ri::detail::text_view(data->error.message), style::reset));
}

revision::EventSink command_sink() {
  if (cli_config().json) return print_json_event;
  return print_console_event;
}

}  // namespace murv::client
