#include "murv/src/frame/error_detail.hpp"

#include <vector>

#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::api {

namespace ri = revision::interface;

ErrorDetail success_detail() { return ErrorDetail(); }

ErrorDetail build_error_detail(std::int32_t code, std::string_view message, const error_set::Trace& trace) {
  ErrorDetail detail;
  detail->errorCode = code;
  detail->message = ri::detail::make_text(message);
  std::vector<ri::MurvTraceLocation> locations;
  locations.reserve(trace.locations.size());
  for (const auto& location : trace.locations) {
    ri::MurvTraceLocation entry{};
    entry.file = ri::detail::make_text(location.file);
    entry.line = location.line;
    entry.column = location.column;
    entry.context = ri::detail::make_text(location.context.view());
    locations.push_back(entry);
  }
  auto array = ri::detail::make_array(locations.data(), locations.size(), sizeof(ri::MurvTraceLocation));
  detail->traceLocations.ptr = static_cast<ri::MurvTraceLocation*>(array.ptr);
  detail->traceLocations.len = array.len;
  return detail;
}

}  // namespace murv::api
