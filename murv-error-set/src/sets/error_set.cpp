#include "murv-error-set/src/sets/error_set.hpp"

namespace murv::error_set::detail {

void write_internal_message(const Trace& trace, const Internal& internal, std::string& out) {
  if (const SharedText* context = newest_context(trace)) {
    out += context->view();
    out += ": ";
  }
  internal.write_message(out);
}

}  // namespace murv::error_set::detail
