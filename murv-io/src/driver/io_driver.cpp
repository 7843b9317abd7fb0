#include "murv-io/src/driver/io_driver.hpp"

#include <pthread.h>

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "murv-io/src/driver/async_ops.hpp"
#include "murv-io/src/file/file_handle.hpp"
#include "murv-io/src/iocp/completion_port.hpp"
#include "murv-io/src/platform/file_system.hpp"
#include "murv-io/src/platform/uring.hpp"
#include "murv-io/src/pool/io_pool.hpp"
#include "murv-io/src/psync/jobs.hpp"

namespace murv::io {

using detail::run_blocking;
using std::filesystem::path;

namespace {

constexpr unsigned kRingEntries = 256;

struct ReaperStart {
    std::shared_ptr<CompletionPort> port;
    unsigned number;
};

void* reaper_entry(void* argument) {
    std::unique_ptr<ReaperStart> start(static_cast<ReaperStart*>(argument));
    std::shared_ptr<CompletionPort> port = std::move(start->port);
    start.reset();
    run_completion_loop(std::move(port));
    return nullptr;
}

void stop_reapers(CompletionPort& port, std::vector<unsigned long>& reapers) {
    port.shutdown.store(true);
    for (std::size_t i = 0; i < reapers.size(); ++i) (void)port.ring->submit_wakeup();
    for (unsigned long thread : reapers) pthread_join(static_cast<pthread_t>(thread), nullptr);
    reapers.clear();
}

IoTask<DriverFile> wrap_open(std::shared_ptr<const IoDriver> driver,
                             boost::asio::awaitable<IoResult<platform::Fd>> opening) {
    auto fd = co_await std::move(opening);
    if (!fd) co_return std::unexpected(fd.error());
    // io_uring needs no attaching: a descriptor takes requests as it is.
    co_return DriverFile(std::move(driver), std::make_shared<FileHandle>(FileHandle{std::move(*fd)}));
}

IoTask<OpenedFile> wrap_head(std::shared_ptr<const IoDriver> driver,
                             boost::asio::awaitable<IoResult<jobs::OpenedHead>> reading) {
    auto head = co_await std::move(reading);
    if (!head) co_return std::unexpected(head.error());
    auto handle = std::make_shared<FileHandle>(FileHandle{std::move(head->fd)});
    co_return OpenedFile{head->metadata, DriverFile(std::move(driver), std::move(handle)), std::move(head->content)};
}

}  // namespace

std::shared_ptr<IoDriver> IoDriver::create(const DriverConfig& config, std::shared_ptr<IoPool> pool,
                                           std::string& report) {
    std::shared_ptr<IoDriver> driver(new IoDriver(std::move(pool)));
    if (config.backend != Backend::Iocp) return driver;

    auto ring = platform::Uring::create(kRingEntries);
    if (!ring) {
        report += fmt::format("murv-io: io_uring refused by the kernel: {}; using the probed backend instead\n",
                              ring.error().to_string());
        return driver;
    }
    auto port = std::make_shared<CompletionPort>();
    port->ring = std::move(*ring);
    for (unsigned i = 0; i < config.reapers; ++i) {
        auto* start = new ReaperStart{port, i};
        pthread_t thread;
        const int rc = pthread_create(&thread, nullptr, &reaper_entry, start);
        if (rc != 0) {
            delete start;
            stop_reapers(*port, driver->reapers_);
            report += fmt::format("murv-io: {}; using the probed backend instead\n", IoError::from_os(rc).to_string());
            return driver;
        }
        // Named by the starter, so the name is there as soon as the driver is.
        pthread_setname_np(thread, ("murv-io-iocp-" + std::to_string(i)).substr(0, 15).c_str());
        driver->reapers_.push_back(static_cast<unsigned long>(thread));
    }
    driver->port_ = std::move(port);
    return driver;
}

IoDriver::~IoDriver() {
    if (port_) stop_reapers(*port_, reapers_);
}

Backend IoDriver::backend() const { return port_ ? Backend::Iocp : Backend::Psync; }

CompletionCounters IoDriver::completion_counters() const {
    if (!port_) return {};
    return CompletionCounters{port_->in_flight.load(), port_->submitted.load(), port_->completed_inline.load(),
                              port_->completed_by_port.load()};
}

IoTask<PathMetadata> IoDriver::file_metadata(path p) const {
    return run_blocking<IoResult<PathMetadata>>(
        pool_, [p = std::move(p)] { return platform::metadata_of_path(p, true); });
}

IoTask<PathMetadata> IoDriver::symlink_metadata(path p) const {
    return run_blocking<IoResult<PathMetadata>>(
        pool_, [p = std::move(p)] { return platform::metadata_of_path(p, false); });
}

IoTask<void> IoDriver::create_dir_all(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::create_dir_all(p); });
}

IoTask<void> IoDriver::remove_file(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::remove_file(p); });
}

IoTask<void> IoDriver::remove_dir(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::remove_dir(p); });
}

IoTask<void> IoDriver::remove_dir_all(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::remove_dir_all(p); });
}

IoTask<void> IoDriver::rename_file(path from, path to) const {
    return run_blocking<IoResult<void>>(
        pool_, [from = std::move(from), to = std::move(to)] { return platform::rename_file(from, to); });
}

IoTask<void> IoDriver::sync_parent_directory(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::sync_parent_dir(p); });
}

IoTask<void> IoDriver::set_file_attributes(path p, std::uint32_t attributes) const {
    return run_blocking<IoResult<void>>(
        pool_, [p = std::move(p), attributes] { return platform::set_file_attributes(p, attributes); });
}

IoTask<std::uint64_t> IoDriver::copy_file(path from, path to) const {
    return run_blocking<IoResult<std::uint64_t>>(
        pool_, [from = std::move(from), to = std::move(to)] { return platform::copy_file(from, to); });
}

boost::asio::awaitable<std::optional<bool>> IoDriver::path_exists_exact(path p) const {
    return run_blocking<std::optional<bool>>(pool_,
                                                         [p = std::move(p)] { return platform::path_exists_exact(p); });
}

IoTask<SharedBytes> IoDriver::read_file(path p) const {
    return run_blocking<IoResult<SharedBytes>>(pool_, [p = std::move(p)] { return jobs::read_file(p); });
}

namespace {

IoTask<PathMetadata> refuse(IoError error) { co_return std::unexpected(std::move(error)); }

}  // namespace

IoTask<PathMetadata> IoDriver::write_file(path p, SharedBytes data, bool sync) const {
    // Refused before any job exists: no pool thread is spent on it.
    if (data.size() > WHOLE_FILE_LIMIT) return refuse(jobs::whole_file_limit_error(data.size()));
    return run_blocking<IoResult<PathMetadata>>(pool_, [p = std::move(p), data = std::move(data), sync]() mutable {
        return jobs::write_file(p, std::move(data), sync);
    });
}

IoTask<PathMetadata> IoDriver::write_file_replacing(path temporary, path target, SharedBytes data, bool sync) const {
    if (data.size() > WHOLE_FILE_LIMIT) return refuse(jobs::whole_file_limit_error(data.size()));
    return run_blocking<IoResult<PathMetadata>>(
        pool_, [temporary = std::move(temporary), target = std::move(target), data = std::move(data), sync]() mutable
        -> IoResult<PathMetadata> {
            auto written = jobs::write_file(temporary, std::move(data), sync);
            if (!written) return written;
            if (auto renamed = platform::rename_file(temporary, target); !renamed) {
                return std::unexpected(renamed.error());
            }
            if (sync) {
                if (auto flushed = platform::sync_parent_dir(target); !flushed) return std::unexpected(flushed.error());
            }
            return written;
        });
}

IoTask<void> IoDriver::write_file_with_options(path p, OpenOptions options, WriteSource source, bool sync) const {
    return run_blocking<IoResult<void>>(
        pool_, [p = std::move(p), options, source = std::move(source), sync]() mutable {
            return jobs::write_file_with_options(p, options, std::move(source), sync);
        });
}

IoTask<void> IoDriver::write_file_atomic(path temporary, path target, OpenOptions options, WriteSource source,
                                         bool sync_folder) const {
    return run_blocking<IoResult<void>>(
        pool_, [temporary = std::move(temporary), target = std::move(target), options, source = std::move(source),
                sync_folder]() mutable {
            return jobs::write_file_atomic(temporary, target, options, std::move(source), sync_folder);
        });
}

IoTask<void> IoDriver::sync_dir(path p) const {
    return run_blocking<IoResult<void>>(pool_, [p = std::move(p)] { return platform::sync_dir(p); });
}

// Results are awaited from named tasks: a lambda temporary inside a co_await
// expression is destroyed twice by this compiler.
IoTask<DriverFile> IoDriver::open_file(path p, OpenOptions options) const {
    auto opening = run_blocking<IoResult<platform::Fd>>(
        pool_, [p = std::move(p), options] { return platform::open_file(p, options, true); });
    return wrap_open(shared_from_this(), std::move(opening));
}

IoTask<OpenedFile> IoDriver::read_open_file(path p, OpenOptions options, std::uint64_t limit) const {
    auto reading = run_blocking<IoResult<jobs::OpenedHead>>(
        pool_, [p = std::move(p), options, limit] { return jobs::read_open_file(p, options, limit); });
    return wrap_head(shared_from_this(), std::move(reading));
}

namespace {

std::shared_ptr<IoDriver> make_process_driver() {
    std::string report;
    std::shared_ptr<IoDriver> created =
        IoDriver::create(read_driver_config(base::process_env, report), io_pool(), report);
    if (!report.empty()) std::fputs(report.c_str(), stderr);
    return created;
}

}  // namespace

std::shared_ptr<IoDriver> shared_driver() {
    // Never destroyed: its reapers may still serve requests while the process ends.
    static std::shared_ptr<IoDriver>* const instance = new std::shared_ptr<IoDriver>(make_process_driver());
    return *instance;
}

IoDriver& driver() { return *shared_driver(); }

}  // namespace murv::io
