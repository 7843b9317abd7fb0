#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"

namespace murv::storage {

class Limiter;

// Permits held from one limiter; dropping them gives them back. Permits can be split, so that
// one acquisition covers several buffers.
class LimiterPermit {
 public:
  LimiterPermit() = default;
  LimiterPermit(std::shared_ptr<Limiter> limiter, std::uint64_t count)
      : limiter_(std::move(limiter)), count_(count) {}
  LimiterPermit(LimiterPermit&& other) noexcept;
  LimiterPermit& operator=(LimiterPermit&& other) noexcept;
  ~LimiterPermit() { release(); }

  std::uint64_t count() const { return count_; }
  const std::shared_ptr<Limiter>& limiter() const { return limiter_; }
  // `n` of the held permits as a permit of their own. REQUIRES: n <= count().
  LimiterPermit split(std::uint64_t n);
  // Gives the permits back now.
  void release();

 private:
  std::shared_ptr<Limiter> limiter_;
  std::uint64_t count_ = 0;
};

// Permits of the memory limiter, one per KiB of content held in memory.
using MemoryPermit = LimiterPermit;

// A counting limiter over the runtime's fair semaphore: waiters are served in arrival order.
// It also keeps how many permits are out and the most that ever were at once.
class Limiter : public std::enable_shared_from_this<Limiter> {
 public:
  static std::shared_ptr<Limiter> create(std::uint64_t permits);

  std::uint64_t size() const { return size_; }
  std::uint64_t in_use() const { return in_use_.load(); }
  std::uint64_t peak_in_use() const { return peak_.load(); }
  void reset_peak() { peak_.store(in_use_.load()); }
  // Waiters queued for permits right now.
  std::size_t waiting() const { return semaphore_.queued_waiters(); }

  // Nothing when the limiter was closed.
  base::Task<std::optional<LimiterPermit>> acquire(std::uint64_t count);
  std::optional<LimiterPermit> try_acquire(std::uint64_t count);
  void close() { semaphore_.close(); }

 private:
  friend class LimiterPermit;
  explicit Limiter(std::uint64_t permits) : size_(permits), semaphore_(permits) {}
  LimiterPermit adopt(base::SemaphorePermit permit);
  void give_back(std::uint64_t count);

  std::uint64_t size_;
  base::Semaphore semaphore_;
  std::atomic<std::uint64_t> in_use_{0};
  std::atomic<std::uint64_t> peak_{0};
};

inline constexpr std::uint64_t kMemoryLimiterPermits = 1'048'576;  // 1 GiB in KiB
inline constexpr std::uint64_t kDefaultFileLimit = 10'000;

// The limit settings of the running call, copied from its global options every time an
// execution context is built; the limiters read them only when they are created.
void set_write_limit_settings(std::uint64_t file_count_limit, std::uint64_t compress_task_limit);

// The process-wide limiters, created on first use.
std::shared_ptr<Limiter> file_limiter();
// Null when the compress limit was 0 at creation: compression is then unlimited.
std::shared_ptr<Limiter> compress_task_limiter();
std::shared_ptr<Limiter> memory_limiter();

// ceil(bytes / 1024), at least 4 and at most the whole memory limiter.
std::uint64_t memory_permit_count(std::uint64_t bytes);

// One file being read or written. Fails only when the limiter was closed.
base::Task<error_set::Result<LimiterPermit, error_set::StorageError>> acquire_file_permit();
// Around one compression; nothing when compression is unlimited.
base::Task<std::optional<LimiterPermit>> acquire_compress_task_permit();
base::Task<MemoryPermit> acquire_memory_permit(std::uint64_t bytes);
// The permit of one chunk of a file: memory when free at once, else the file's own fallback
// permit when free, else whichever of the two comes first. So a file always progresses one
// chunk at a time, even when other work holds all of the memory.
base::Task<MemoryPermit> acquire_chunk_permit(std::uint64_t chunk_length, std::shared_ptr<Limiter> fallback);

}  // namespace murv::storage
