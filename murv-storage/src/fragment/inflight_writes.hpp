#pragma once

#include <memory>
#include <variant>

#include "murv-base/src/runtime/semaphore.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-storage/src/fragment/address.hpp"

namespace murv::storage {

// One write of (partition, Address) by this process: a signal that fires once, when the
// write has ended, whatever its outcome. Any number of tasks may wait for it.
class InflightWrite {
 public:
  // Returns at once when the signal has fired already.
  base::Task<void> wait();
  void fire();
  bool finished() const;

 private:
  base::Semaphore signal_{0};
};

// The registration of the first writer of a key. Finishing it, explicitly or by dropping it
// (also when the writer is cancelled), removes the key and wakes every waiter.
class InflightGuard {
 public:
  InflightGuard() = default;
  InflightGuard(Partition partition, Address address, std::shared_ptr<InflightWrite> write)
      : partition_(partition), address_(address), write_(std::move(write)) {}
  InflightGuard(InflightGuard&& other) noexcept = default;
  InflightGuard& operator=(InflightGuard&& other) noexcept;
  ~InflightGuard() { finish(); }

  void finish();
  bool active() const { return write_ != nullptr; }

 private:
  Partition partition_{};
  Address address_;
  std::shared_ptr<InflightWrite> write_;
};

// First writer: the guard. Another writer of the key is running: its write, to wait for.
using InflightRegistration = std::variant<InflightGuard, std::shared_ptr<InflightWrite>>;

// Creates the process-wide registry on first use.
InflightRegistration inflight_insert(const Partition& partition, const Address& address);

// Returns when no write of (partition, address) by this process is running; at once when
// there is none, or when nothing was ever registered. Reports nothing about the outcome.
base::Task<void> wait_for_inflight_write(Partition partition, Address address);

// Whether the registry exists (it is created by the first registration of the process).
bool inflight_registry_exists();

}  // namespace murv::storage
