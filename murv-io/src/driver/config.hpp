#pragma once
// The driver's settings from the environment: MURV_IO_BACKEND and
// MURV_IO_IOCP_REAPERS (the pool size, MURV_IO_POOL_THREADS, is read by the
// runtime's thread budget). Bad values are reported on standard error and
// replaced by defaults; nothing here fails.

#include <cstddef>
#include <string>

#include "murv-base/src/runtime/env.hpp"

namespace murv::io {

enum class Backend {
    // Positional calls on the pool's threads.
    Psync,
    // Reads and writes of open files as requests on a completion queue.
    Iocp,
};

struct DriverConfig {
    Backend backend = Backend::Psync;
    unsigned reapers = 1;
};

// Each problem appends one line (with its line end) to `report`.
DriverConfig read_driver_config(const base::EnvLookup& env, std::string& report);

// The pool ceiling: the I/O share recorded by the runtime's thread budget, or
// the configured pool size when none is recorded.
std::size_t io_pool_ceiling();

}  // namespace murv::io
