#include "murv-base/src/platform/stack_capture.hpp"

#include <execinfo.h>

namespace murv::base::platform {

namespace {
constexpr std::size_t kMaxWalk = 64;
}

__attribute__((noinline)) std::size_t capture_return_addresses(std::uint64_t* out, std::size_t max,
                                                               std::size_t skip) noexcept {
  void* frames[kMaxWalk];
  std::size_t want = skip + max;
  if (want > kMaxWalk) want = kMaxWalk;
  int got = ::backtrace(frames, static_cast<int>(want));
  std::size_t stored = 0;
  void* previous = nullptr;
  for (std::size_t i = skip; i < static_cast<std::size_t>(got) && stored < max; ++i) {
    if (frames[i] == nullptr || frames[i] == previous) break;
    out[stored++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    previous = frames[i];
  }
  return stored;
}

}  // namespace murv::base::platform
