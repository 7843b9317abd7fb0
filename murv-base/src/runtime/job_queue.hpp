#pragma once

// A first-in first-out queue of pointers for many producers and many consumers. Pushes and pops
// go through a ring of sequenced cells without a lock; only when the ring is full do pushes spill
// into a list behind a mutex, which pops empty once the ring is. Order holds across both as long
// as the ring has room.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace murv::base {

template <typename T>
class JobQueue {
 public:
  // `capacity` must be a power of two.
  explicit JobQueue(std::size_t capacity) : cells_(new Cell[capacity]), mask_(capacity - 1) {
    for (std::size_t i = 0; i < capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
  }
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  void push(T* value) {
    if (push_ring(value)) return;
    std::lock_guard lock(spill_mutex_);
    spill_.push_back(value);
    spilled_.fetch_add(1);
  }

  bool pop(T*& value) {
    if (pop_ring(value)) return true;
    if (spilled_.load() == 0) return false;
    std::lock_guard lock(spill_mutex_);
    if (spill_.empty()) return false;
    value = spill_.front();
    spill_.pop_front();
    spilled_.fetch_sub(1);
    return true;
  }

 private:
  // A cell is free for the push at position p when its sequence is p, and holds the value for
  // the pop at position p when its sequence is p + 1.
  struct Cell {
    std::atomic<std::size_t> sequence;
    T* value = nullptr;
  };

  bool push_ring(T* value) {
    std::size_t position = push_position_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[position & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
      if (lag == 0) {
        if (push_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
      } else if (lag < 0) {
        return false;  // full
      } else {
        position = push_position_.load(std::memory_order_relaxed);
      }
    }
    cell->value = value;
    cell->sequence.store(position + 1, std::memory_order_release);
    return true;
  }

  bool pop_ring(T*& value) {
    std::size_t position = pop_position_.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
      cell = &cells_[position & mask_];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto lag = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position + 1);
      if (lag == 0) {
        if (pop_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
      } else if (lag < 0) {
        return false;  // empty, or its next value not yet published
      } else {
        position = pop_position_.load(std::memory_order_relaxed);
      }
    }
    value = cell->value;
    cell->sequence.store(position + mask_ + 1, std::memory_order_release);
    return true;
  }

  std::unique_ptr<Cell[]> cells_;
  const std::size_t mask_;
  alignas(64) std::atomic<std::size_t> push_position_{0};
  alignas(64) std::atomic<std::size_t> pop_position_{0};
  alignas(64) std::atomic<std::size_t> spilled_{0};
  std::mutex spill_mutex_;
  std::deque<T*> spill_;
};

}  // namespace murv::base
