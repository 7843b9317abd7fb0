#include "murv-base/src/runtime/io_pool.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "murv-base/src/platform/processor_count.hpp"

namespace murv::base {

IoPoolSize io_pool_size(const EnvLookup& env, std::uint64_t processors) {
  IoPoolSize out;
  out.threads = std::min<std::uint64_t>(2 * processors, 16);
  std::optional<std::string> text = env("MURV_IO_POOL_THREADS");
  if (!text) return out;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec == std::errc() && end == text->data() + text->size() && value >= 1 && value <= 128) {
    out.threads = value;
    return out;
  }
  out.complaint = fmt::format(
      "murv-io: MURV_IO_POOL_THREADS must be a number from 1 to 128, not \"{}\"; using the default "
      "pool size instead",
      *text);
  return out;
}

std::uint64_t io_pool_size() {
  IoPoolSize size = io_pool_size(process_env, platform::processor_count());
  if (!size.complaint.empty()) std::fprintf(stderr, "%s\n", size.complaint.c_str());
  return size.threads;
}

OnceCell<std::uint64_t>& io_pool_size_cell() {
  static auto* cell = new OnceCell<std::uint64_t>();
  return *cell;
}

}  // namespace murv::base
