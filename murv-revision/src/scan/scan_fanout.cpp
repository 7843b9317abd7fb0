#include "murv-revision/src/scan/scan_fanout.hpp"

namespace murv::revision {

base::Semaphore& scan_task_limit() {
  static auto* const limit = new base::Semaphore(kScanTaskPermits);
  return *limit;
}

}  // namespace murv::revision
