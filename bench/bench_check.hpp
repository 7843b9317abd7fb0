#pragma once
// What the benchmarks do with a failed step: say which and stop.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace murv::bench {

template <class T, class E>
T check(std::expected<T, E> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{} failed: {}\n", what, result.error().message());
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace murv::bench
