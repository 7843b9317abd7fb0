#include "murv-revision/src/repository/identifiers.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "murv-storage/src/fragment/blake3_hash.hpp"

namespace murv::revision {

namespace {

void random_bytes(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const ssize_t got = ::getrandom(out, count, 0);
    if (got <= 0) continue;  // interrupted; the kernel's pool never runs dry once seeded
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

std::uint64_t random_counter_seed() {
  std::uint64_t value = 0;
  random_bytes(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
  return value & ((std::uint64_t{1} << 41) - 1);  // top bit of the 42 clear
}

}  // namespace

Id16 new_uuid_v7() {
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint64_t counter = 0;
  constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << 42;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::uint64_t ms = 0;
  std::uint64_t count = 0;
  {
    std::lock_guard guard(mutex);
    if (now > last_ms) {
      last_ms = now;
      counter = random_counter_seed();
    } else if (++counter >= kCounterLimit) {
      ++last_ms;
      counter = random_counter_seed();
    }
    ms = last_ms;
    count = counter;
  }
  Id16 id{};
  for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  // 12 counter bits after the version nibble, 30 after the variant bits.
  const std::uint64_t high = count >> 30;
  const std::uint64_t low = count & ((std::uint64_t{1} << 30) - 1);
  id[6] = static_cast<std::uint8_t>(0x70 | (high >> 8));
  id[7] = static_cast<std::uint8_t>(high);
  id[8] = static_cast<std::uint8_t>(0x80 | (low >> 24));
  id[9] = static_cast<std::uint8_t>(low >> 16);
  id[10] = static_cast<std::uint8_t>(low >> 8);
  id[11] = static_cast<std::uint8_t>(low);
  random_bytes(id.data() + 12, 4);
  return id;
}

Id16 default_branch_id() {
  const auto hash = storage::blake3_hash(std::span(reinterpret_cast<const std::uint8_t*>(kDefaultBranchName.data()),
                                                   kDefaultBranchName.size()));
  Id16 id{};
  std::copy_n(hash.begin(), id.size(), id.begin());
  return id;
}

bool is_zero_id(const Id16& id) {
  return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace murv::revision
