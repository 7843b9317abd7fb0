#pragma once
// Runs a blocking working-tree call as one job on the I/O driver's pool.

#include <type_traits>
#include <utility>

#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/driver/async_ops.hpp"
#include "murv-io/src/pool/io_pool.hpp"

namespace murv::revision {

// Not a coroutine itself: the job is handed over before anything is suspended.
template <class Job>
base::Task<std::invoke_result_t<Job&>> run_tree_job(Job job) {
  return io::detail::run_blocking<std::invoke_result_t<Job&>>(io::io_pool(), std::move(job));
}

}  // namespace murv::revision
