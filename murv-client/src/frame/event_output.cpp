#include "murv-client/src/frame/event_output.hpp"

#include <expected>

#include <fmt/format.h>

#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-revision/src/interface/json/writer.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::client {

namespace {

// {"tagName":"complete","data":<MurvCompleteEventData>}
std::expected<std::string, std::string> complete_line(std::int32_t code, const std::string& message) {
  namespace ri = revision::interface;
  ri::Owned<ri::MurvCompleteEventData> data;
  data->status = code;
  data->error.errorCode = code;
  data->error.message = ri::detail::make_text(message);
  std::string line;
  revision::json::Writer w(line);
  w.begin_object();
  w.key("tagName");
  (void)w.string("complete");
  w.key("data");
  if (auto written = ri::write_json(data.get(), w); !written) return std::unexpected(written.error().message);
  w.end_object();
  return line;
}

}  // namespace

void report_call_failure(std::int32_t code, const std::string& message) {
  if (cli_config().json) {
    if (auto line = complete_line(code, message)) {
      (void)ConsoleWriter::out().write(*line + "\n");
      return;
    } else {
      // A line that cannot be written as JSON is reported in its place, on standard error.
      std::string report;
      revision::json::Writer w(report);
      w.begin_object();
      w.key("error");
      (void)w.string(line.error());
      w.end_object();
      (void)ConsoleWriter::err().write(report + "\n");
      return;
    }
  }
  (void)ConsoleWriter::err().write(fmt::format("{}[Error] {}{}\n", style::bold_red, message, style::reset));
}

}  // namespace murv::client
