#include "murv-error-set/src/traced/internal.hpp"

namespace murv::error_set {

void Internal::write_message(std::string& out) const {
  if (source) source->write_message(out);
}

void Internal::write_debug(DebugWriter& w) const {
  w.debug_struct(name)
      .field("source", [&] {
        if (source) {
          source->write_debug(w);
        } else {
          w.write("None");
        }
      })
      .finish();
}

void StringError::write_debug(DebugWriter& w) const {
  w.debug_tuple(name, [&] { w.write_quoted(text); });
}

Cause shared_error_from_str(std::string_view text) {
  return make_cause(StringError{std::string(text)});
}

}  // namespace murv::error_set
