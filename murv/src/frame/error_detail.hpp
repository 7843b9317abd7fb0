#pragma once

// The outcome of a call as its caller sees it: code 0 and nothing else on success; otherwise the
// kind's fixed code (-1 for Internal), the error's text and its trace, oldest call site first.
// Every text is copied, so the error may be released at once.

#include <cstdint>
#include <string_view>

#include "murv-error-set/src/error_set.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::api {

using ErrorDetail = revision::interface::Owned<revision::interface::MurvErrorDetail>;

ErrorDetail success_detail();

ErrorDetail build_error_detail(std::int32_t code, std::string_view message, const error_set::Trace& trace);

template <error_set::ErrorSetType S>
ErrorDetail error_detail(const S& error) {
  return build_error_detail(error.code(), error.message(), error.trace());
}

}  // namespace murv::api
