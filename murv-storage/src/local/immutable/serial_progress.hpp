#pragma once
// Hands a maintenance receiver one call at a time, whichever task reports.

#include <memory>
#include <mutex>

#include "murv-storage/src/local/immutable_store_interface.hpp"

namespace murv::storage {

class SerialProgress final : public MaintenanceProgress {
 public:
  explicit SerialProgress(std::shared_ptr<MaintenanceProgress> receiver) : receiver_(std::move(receiver)) {}

  // Null stays null, so that callers keep testing for a receiver.
  static std::shared_ptr<MaintenanceProgress> wrap(std::shared_ptr<MaintenanceProgress> receiver) {
    if (!receiver) return nullptr;
    return std::make_shared<SerialProgress>(std::move(receiver));
  }

  void eviction_begin(std::uint64_t v) override { call(&MaintenanceProgress::eviction_begin, v); }
  void eviction_progress(std::uint64_t v) override { call(&MaintenanceProgress::eviction_progress, v); }
  void eviction_end(std::uint64_t v) override { call(&MaintenanceProgress::eviction_end, v); }
  void compaction_begin(std::uint64_t v) override { call(&MaintenanceProgress::compaction_begin, v); }
  void compaction_progress(std::uint64_t v) override { call(&MaintenanceProgress::compaction_progress, v); }
  void compaction_end(std::uint64_t v) override { call(&MaintenanceProgress::compaction_end, v); }

 private:
  void call(void (MaintenanceProgress::*event)(std::uint64_t), std::uint64_t v) {
    std::lock_guard lock(mutex_);
    ((*receiver_).*event)(v);
  }

  std::shared_ptr<MaintenanceProgress> receiver_;
  // Held only while a receiver runs: a few calls per group of a maintenance run.
  std::mutex mutex_;
};

}  // namespace murv::storage
