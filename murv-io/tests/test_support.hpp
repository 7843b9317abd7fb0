#pragma once
// Small helpers of the driver's tests: a temporary folder, a driver per back
// end, and a way to wait for a coroutine from a test.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "murv-io/src/driver/io_driver.hpp"
#include "murv-io/src/pool/io_pool.hpp"

namespace murv::io::testing {

namespace fs = std::filesystem;

// Runs the coroutine to its end on a private context and returns its value.
template <class T>
T run(boost::asio::awaitable<T> task) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, std::move(task), boost::asio::use_future);
    context.run();
    return future.get();
}

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/murv-io-test-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // Read-only folders inside would stop remove_all.
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline SharedBytes bytes(const std::string& text) { return SharedBytes::copy_from(text); }

// Whether this process bypasses permission bits (root with DAC override):
// read-only files then stay writable for it.
inline bool permissions_are_bypassed() {
    TempDir dir;
    const fs::path probe = dir / "probe";
    write_text(probe, "x");
    ::chmod(probe.c_str(), 0444);
    return ::access(probe.c_str(), W_OK) == 0;
}

inline const char* backend_name(Backend backend) { return backend == Backend::Psync ? "psync" : "iocp"; }

// A driver of the given back end on a pool of its own; skips the test when the
// completion back end cannot be set up here.
inline std::shared_ptr<IoDriver> make_driver(Backend backend, unsigned reapers = 2) {
    std::string report;
    auto pool = IoPool::create(IoPool::Options{.ceiling = 4});
    auto created = IoDriver::create(DriverConfig{backend, reapers}, std::move(pool), report);
    if (created->backend() != backend) {
        ADD_FAILURE() << "fell back from " << backend_name(backend) << ": " << report;
    }
    return created;
}

}  // namespace murv::io::testing
