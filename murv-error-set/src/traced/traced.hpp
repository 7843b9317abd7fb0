#pragma once

#include <source_location>
#include <type_traits>
#include <utility>

#include "murv-error-set/src/text/debug_writer.hpp"
#include "murv-error-set/src/traced/error_object.hpp"
#include "murv-error-set/src/traced/location.hpp"

namespace murv::error_set {

// An error value together with the frames it passed through.
template <class Kind>
struct Traced {
  Kind inner;
  Trace trace;

  void write_debug(DebugWriter& w) const {
    w.debug_struct("Traced")
        .field("inner", [&] { error_traits<Kind>::write_debug(inner, w); })
        .field("trace", [&] { trace.write_debug(w); })
        .finish();
  }
};

// A new traced error whose trace holds the caller's position, without context.
template <class Kind>
Traced<std::remove_cvref_t<Kind>> new_traced_error(Kind&& kind,
                                                   std::source_location where = std::source_location::current()) {
  return {std::forward<Kind>(kind), Trace::starting_at(Location::at(where))};
}

}  // namespace murv::error_set
