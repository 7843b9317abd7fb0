#pragma once
// The error of a failed result moved into the caller's set with one context frame, for
// functions whose own result type differs from the failed one.

#include <expected>
#include <utility>

#include "murv-error-set/src/error_set.hpp"

namespace murv::revision {

template <error_set::ErrorSetType S, typename T, typename E, typename C>
std::unexpected<S> failure_with_context(std::expected<T, E>&& result, const C& context,
                                        std::source_location where = std::source_location::current()) {
  return std::unexpected(error_set::add_error_context<S>(std::move(result), context, where).error());
}

template <error_set::ErrorSetType S, typename T, typename E>
std::unexpected<S> failure_forwarded(std::expected<T, E>&& result,
                                     std::source_location where = std::source_location::current()) {
  return std::unexpected(error_set::forward<S>(std::move(result), where).error());
}

}  // namespace murv::revision
