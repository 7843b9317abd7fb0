#pragma once
// The driver's settings from the environment: MURV_IO_BACKEND,
// MURV_IO_IOCP_REAPERS and MURV_IO_POOL_THREADS. Bad values are reported on
// standard error and replaced by defaults; nothing here fails.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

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

// Looks up one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Each problem appends one line (with its line end) to `report`.
DriverConfig read_driver_config(const EnvLookup& env, std::string& report);
std::size_t io_pool_size(const EnvLookup& env, std::string& report, std::size_t processors);

// The pool size asked for by the environment, or twice the processors, at most
// 16; bad values print their line on standard error.
std::size_t io_pool_size();

// The pool ceiling: the I/O share recorded by the runtime's thread budget, or
// io_pool_size() when none is recorded.
std::size_t io_pool_ceiling();

// The processors this process may run on.
std::size_t processor_count();

}  // namespace murv::io
