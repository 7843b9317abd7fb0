#pragma once
// The completion queue of the "iocp" back end, built on io_uring: one ring,
// submissions under one lock, completions reaped by any number of threads that
// share the completion queue under another.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "murv-io/src/error/io_error.hpp"

namespace murv::io::platform {

struct UringCompletion {
    std::uint64_t user_data = 0;
    // The byte count, or the negated error number.
    std::int32_t result = 0;
};

class Uring {
public:
    // Fails with the system's error when the kernel (or a sandbox) refuses io_uring.
    static IoResult<std::unique_ptr<Uring>> create(unsigned entries);
    ~Uring();
    Uring(const Uring&) = delete;
    Uring& operator=(const Uring&) = delete;

    // user_data 0 is reserved for completions that carry no operation
    // (wake-ups, cancellation receipts).
    IoResult<void> submit_read(int fd, std::byte* destination, std::uint32_t length, std::uint64_t offset,
                               std::uint64_t user_data);
    IoResult<void> submit_write(int fd, const std::byte* source, std::uint32_t length, std::uint64_t offset,
                                std::uint64_t user_data);
    // Asks the kernel to cancel the request `target`; its own completion follows as usual.
    IoResult<void> submit_cancel(std::uint64_t target);
    // A no-op whose completion wakes one waiting reaper.
    IoResult<void> submit_wakeup();

    // Waits for completions and copies up to out.size() of them; 0 on timeout.
    // One reaper waits in the kernel at a time; it waits without limit unless
    // `stopping` is set when its turn comes, then 10 ms. Wake-ups posted after
    // setting `stopping` therefore always reach a waiter.
    IoResult<std::size_t> wait(std::span<UringCompletion> out, const std::atomic<bool>& stopping);

private:
    struct Ring;
    explicit Uring(std::unique_ptr<Ring> ring);
    template <class Prep>
    IoResult<void> submit(Prep prep);

    std::unique_ptr<Ring> ring_;
    std::mutex submit_mutex_;
    std::mutex reap_mutex_;
};

// The largest single transfer of one request.
inline constexpr std::uint32_t kUringMaxTransfer = 0x7ffff000;

}  // namespace murv::io::platform
