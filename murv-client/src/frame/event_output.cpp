#include "murv-client/src/frame/event_output.hpp"

#include <fmt/format.h>

#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-client/src/model/json_text.hpp"

namespace murv::client {

void report_call_failure(std::int32_t code, const std::string& message) {
  if (cli_config().json) {
    (void)ConsoleWriter::out().write(
        fmt::format("{{\"tagName\":\"complete\",\"data\":{{\"status\":{0},\"error\":{{\"errorCode\":{0},\"message\":{1},"
                    "\"traceLocations\":[]}}}}}}\n",
                    code, json_string(message)));
    return;
  }
  (void)ConsoleWriter::err().write(fmt::format("{}[Error] {}{}\n", style::bold_red, message, style::reset));
}

}  // namespace murv::client
