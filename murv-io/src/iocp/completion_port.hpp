#pragma once
// The shared record of the completion back end: the ring, the counters, the
// shutdown flag, and the loop of its reaper threads.

#include <atomic>
#include <cstdint>
#include <memory>

#include "murv-io/src/platform/uring.hpp"

namespace murv::io {

// One request in flight. The reaper that takes its completion calls complete()
// exactly once; the request frees itself there or later.
class UringRequest {
public:
    virtual void complete(std::int32_t result) = 0;

protected:
    ~UringRequest() = default;
};

struct CompletionPort {
    std::unique_ptr<platform::Uring> ring;
    // Requests submitted and not yet completed.
    std::atomic<std::uint64_t> in_flight{0};
    std::atomic<std::uint64_t> submitted{0};
    // Requests whose submission failed, completed on the submitting thread.
    std::atomic<std::uint64_t> completed_inline{0};
    std::atomic<std::uint64_t> completed_by_port{0};
    std::atomic<bool> shutdown{false};

    // Submits a read or write; a failed submission completes the request at once.
    void submit_read(UringRequest* request, int fd, std::byte* destination, std::uint32_t length,
                     std::uint64_t offset);
    void submit_write(UringRequest* request, int fd, const std::byte* source, std::uint32_t length,
                      std::uint64_t offset);
    void cancel(UringRequest* request);
};

// The body of each reaper thread: takes up to 64 completions at a time and
// completes their requests; once shutdown is set it keeps reaping in 10 ms
// waits until nothing is in flight, then ends.
void run_completion_loop(std::shared_ptr<CompletionPort> port);

}  // namespace murv::io
