#include "murv-storage/src/fragment/write_limits.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "murv-base/src/log/log.hpp"

namespace murv::storage {
namespace {

constexpr std::string_view kLogTarget = "murv_storage::concurrency";
// The most permits one semaphore holds.
constexpr std::uint64_t kMaxPermits = (std::uint64_t{1} << 61) - 1;

std::atomic<std::uint64_t> g_file_count_limit{0};
std::atomic<std::uint64_t> g_compress_task_limit{0};

bool coin_flip() {
  thread_local std::minstd_rand generator(std::random_device{}());
  return (generator() & 1) != 0;
}

}  // namespace

LimiterPermit::LimiterPermit(LimiterPermit&& other) noexcept
    : limiter_(std::move(other.limiter_)), count_(std::exchange(other.count_, 0)) {}

LimiterPermit& LimiterPermit::operator=(LimiterPermit&& other) noexcept {
  if (this != &other) {
    release();
    limiter_ = std::move(other.limiter_);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

LimiterPermit LimiterPermit::split(std::uint64_t n) {
  if (n > count_) std::abort();
  count_ -= n;
  return LimiterPermit(limiter_, n);
}

void LimiterPermit::release() {
  if (limiter_ && count_ > 0) limiter_->give_back(count_);
  count_ = 0;
  limiter_.reset();
}

std::shared_ptr<Limiter> Limiter::create(std::uint64_t permits) {
  return std::shared_ptr<Limiter>(new Limiter(std::min(permits, kMaxPermits)));
}

LimiterPermit Limiter::adopt(base::SemaphorePermit permit) {
  std::uint64_t count = permit.count();
  // The limiter gives the permits back itself, so that it can count what is out.
  permit.forget();
  std::uint64_t now = in_use_.fetch_add(count) + count;
  std::uint64_t peak = peak_.load();
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
  return LimiterPermit(shared_from_this(), count);
}

void Limiter::give_back(std::uint64_t count) {
  in_use_.fetch_sub(count);
  semaphore_.add_permits(count);
}

base::Task<std::optional<LimiterPermit>> Limiter::acquire(std::uint64_t count) {
  auto self = shared_from_this();
  auto permit = co_await semaphore_.acquire(count);
  if (!permit) co_return std::nullopt;
  co_return adopt(std::move(*permit));
}

std::optional<LimiterPermit> Limiter::try_acquire(std::uint64_t count) {
  auto permit = semaphore_.try_acquire(count);
  if (!permit) return std::nullopt;
  return adopt(std::move(*permit));
}

void set_write_limit_settings(std::uint64_t file_count_limit, std::uint64_t compress_task_limit) {
  g_file_count_limit.store(file_count_limit);
  g_compress_task_limit.store(compress_task_limit);
}

std::shared_ptr<Limiter> file_limiter() {
  static const std::shared_ptr<Limiter> limiter = [] {
    std::uint64_t limit = g_file_count_limit.load();
    auto created = Limiter::create(limit == 0 ? kDefaultFileLimit : limit);
    MURV_LOG_DEBUG(kLogTarget, "File parallel count limit set to {}", created->size());
    return created;
  }();
  return limiter;
}

std::shared_ptr<Limiter> compress_task_limiter() {
  static const std::shared_ptr<Limiter> limiter = []() -> std::shared_ptr<Limiter> {
    std::uint64_t limit = g_compress_task_limit.load();
    if (limit == 0) return nullptr;
    MURV_LOG_DEBUG(kLogTarget, "Compress task limit set to {}", limit);
    return Limiter::create(limit);
  }();
  return limiter;
}

std::shared_ptr<Limiter> memory_limiter() {
  static const std::shared_ptr<Limiter> limiter = Limiter::create(kMemoryLimiterPermits);
  return limiter;
}

std::uint64_t memory_permit_count(std::uint64_t bytes) {
  std::uint64_t permits = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
  return std::clamp<std::uint64_t>(permits, 4, kMemoryLimiterPermits);
}

base::Task<error_set::Result<LimiterPermit, error_set::StorageError>> acquire_file_permit() {
  auto permit = co_await file_limiter()->acquire(1);
  if (!permit) {
    co_return std::unexpected(
        error_set::internal_error_from_text<error_set::StorageError>("Failed to acquire file limit permit"));
  }
  co_return std::move(*permit);
}

base::Task<std::optional<LimiterPermit>> acquire_compress_task_permit() {
  auto limiter = compress_task_limiter();
  if (!limiter) co_return std::nullopt;
  co_return co_await limiter->acquire(1);
}

base::Task<MemoryPermit> acquire_memory_permit(std::uint64_t bytes) {
  auto permit = co_await memory_limiter()->acquire(memory_permit_count(bytes));
  // The memory limiter is never closed.
  if (!permit) std::abort();
  co_return std::move(*permit);
}

base::Task<MemoryPermit> acquire_chunk_permit(std::uint64_t chunk_length, std::shared_ptr<Limiter> fallback) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto memory = memory_limiter();
  std::uint64_t count = memory_permit_count(chunk_length);
  if (auto permit = memory->try_acquire(count)) co_return std::move(*permit);
  if (auto permit = fallback->try_acquire(1)) co_return std::move(*permit);
  // Both are taken: wait for whichever frees first; the loser's wait is withdrawn, and a
  // permit it won in the same instant goes straight back. Neither side is favoured.
  std::variant<std::optional<LimiterPermit>, std::optional<LimiterPermit>> first;
  if (coin_flip()) {
    first = co_await (memory->acquire(count) || fallback->acquire(1));
  } else {
    first = co_await (fallback->acquire(1) || memory->acquire(count));
  }
  auto permit = std::visit([](auto& won) { return std::move(won); }, first);
  if (!permit) std::abort();
  co_return std::move(*permit);
}

}  // namespace murv::storage
