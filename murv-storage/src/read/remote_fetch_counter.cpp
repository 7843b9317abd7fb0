#include "murv-storage/src/read/remote_fetch_counter.hpp"

namespace murv::storage {

std::atomic<std::uint64_t>& fragments_in_flight() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

}  // namespace murv::storage
