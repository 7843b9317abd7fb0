#include "murv-base/src/allocator/tracking.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "murv-base/src/allocator/fatal.hpp"
#include "murv-base/src/platform/stack_capture.hpp"

namespace murv::base {

namespace {

std::atomic<bool> g_tracking{false};

// Set while a thread runs a hook, and for the dump writer's whole life, so the
// tracker's own allocations never come back into it.
thread_local bool t_inside_tracker = false;

class InsideTracker {
 public:
  InsideTracker() { t_inside_tracker = true; }
  ~InsideTracker() { t_inside_tracker = false; }
  InsideTracker(const InsideTracker&) = delete;
  InsideTracker& operator=(const InsideTracker&) = delete;
};

// Unbounded multi-producer queue; senders never wait for the writer. Once the
// writer has gone, sends are dropped.
class RecordQueue {
 public:
  void send(const TrackingRecord& record) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) return;
      records_.push_back(record);
    }
    ready_.notify_one();
  }

  TrackingRecord receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !records_.empty(); });
    TrackingRecord record = records_.front();
    records_.pop_front();
    return record;
  }

  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    records_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<TrackingRecord> records_;
  bool receiver_alive_ = true;
};

// Opens the dump for writing without following a link and without blocking on
// a FIFO; anything but a regular file is refused.
int open_dump_file() {
  int fd = ::open(kAllocationDumpName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void write_record(int fd, const TrackingRecord& record) {
  std::array<std::byte, kTrackingRecordSize> bytes;
  encode_tracking_record(record, bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // this record is lost; the writer goes on
    done += static_cast<std::size_t>(written);
  }
}

// The dump writer thread's body.
void* dump_allocations(void* argument) {
  t_inside_tracker = true;
  auto* queue = static_cast<RecordQueue*>(argument);
  int fd = open_dump_file();
  if (fd < 0) {
    queue->drop_receiver();
    return nullptr;
  }
  // The queue is never closed: its sending end lives for the whole process.
  for (;;) write_record(fd, queue->receive());
}

RecordQueue* start_dump_writer() {
  // Never freed: the writer may still be waiting on it when the process exits.
  auto* queue = new RecordQueue;
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, dump_allocations, queue) != 0) {
    fatal("failed to spawn the allocation dump writer thread");
  }
  ::pthread_detach(thread);
  return queue;
}

RecordQueue& record_queue() {
  static RecordQueue* queue = start_dump_writer();
  return *queue;
}

std::uint64_t elapsed_us() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  auto now = Clock::now();
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
}

struct Frames {
  std::array<std::uint64_t, kTrackingFrames> slots{};
};

// Skips capture_return_addresses, this function and the hook, so the first
// address is in the code that called the hook.
__attribute__((noinline)) Frames capture_frames() {
  Frames frames;
  platform::capture_return_addresses(frames.slots.data(), kTrackingFrames, 3);
  return frames;
}

void send(std::uint64_t address, std::uint64_t size, const Frames& frames) {
  TrackingRecord record;
  record.time_us = elapsed_us();
  record.address = address;
  record.size = size;
  record.frames = frames.slots;
  record_queue().send(record);
}

void put_u64(std::byte* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::byte>(value >> (8 * i));
}

std::uint64_t get_u64(const std::byte* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint64_t>(in[i]);
  return value;
}

}  // namespace

void encode_tracking_record(const TrackingRecord& record, std::span<std::byte, kTrackingRecordSize> out) noexcept {
  put_u64(out.data(), record.time_us);
  put_u64(out.data() + 8, record.address);
  put_u64(out.data() + 16, record.size);
  put_u64(out.data() + 24, record.frame_count);
  for (std::size_t i = 0; i < kTrackingFrames; ++i) put_u64(out.data() + 32 + 8 * i, record.frames[i]);
}

TrackingRecord decode_tracking_record(std::span<const std::byte, kTrackingRecordSize> in) noexcept {
  TrackingRecord record;
  record.time_us = get_u64(in.data());
  record.address = get_u64(in.data() + 8);
  record.size = get_u64(in.data() + 16);
  record.frame_count = get_u64(in.data() + 24);
  for (std::size_t i = 0; i < kTrackingFrames; ++i) record.frames[i] = get_u64(in.data() + 32 + 8 * i);
  return record;
}

bool tracking_enabled() noexcept { return g_tracking.load(std::memory_order_relaxed); }

void enable_tracking() noexcept { g_tracking.store(true, std::memory_order_relaxed); }

__attribute__((noinline)) void track_allocation(void* address, std::size_t size) noexcept {
  if (t_inside_tracker) return;
  InsideTracker inside;
  Frames frames = capture_frames();
  send(reinterpret_cast<std::uintptr_t>(address), size, frames);
}

__attribute__((noinline)) void track_release(void* address) noexcept {
  if (t_inside_tracker) return;
  InsideTracker inside;
  Frames frames = capture_frames();
  send(reinterpret_cast<std::uintptr_t>(address), kReleaseSize, frames);
}

__attribute__((noinline)) void track_reallocation(void* old_address, void* new_address, std::size_t size) noexcept {
  if (t_inside_tracker) return;
  InsideTracker inside;
  Frames frames = capture_frames();
  if (old_address != nullptr) send(reinterpret_cast<std::uintptr_t>(old_address), kReleaseSize, frames);
  if (new_address != nullptr) send(reinterpret_cast<std::uintptr_t>(new_address), size, frames);
}

}  // namespace murv::base
