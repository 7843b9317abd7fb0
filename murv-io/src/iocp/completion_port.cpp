#include "murv-io/src/iocp/completion_port.hpp"

#include <array>
#include <chrono>
#include <thread>

namespace murv::io {

namespace {

std::uint64_t tag(UringRequest* request) { return reinterpret_cast<std::uint64_t>(request); }

template <class Submit>
void submit_or_complete(CompletionPort& port, UringRequest* request, Submit submit) {
    port.submitted.fetch_add(1);
    port.in_flight.fetch_add(1);
    if (auto submitted = submit(); !submitted) {
        port.completed_inline.fetch_add(1);
        port.in_flight.fetch_sub(1);
        request->complete(-submitted.error().os_code());
    }
}

}  // namespace

void CompletionPort::submit_read(UringRequest* request, int fd, std::byte* destination, std::uint32_t length,
                                 std::uint64_t offset) {
    submit_or_complete(*this, request, [&] { return ring->submit_read(fd, destination, length, offset, tag(request)); });
}

void CompletionPort::submit_write(UringRequest* request, int fd, const std::byte* source, std::uint32_t length,
                                  std::uint64_t offset) {
    submit_or_complete(*this, request, [&] { return ring->submit_write(fd, source, length, offset, tag(request)); });
}

void CompletionPort::cancel(UringRequest* request) {
    // A refused cancellation only means the request runs to its end.
    (void)ring->submit_cancel(tag(request));
}

void run_completion_loop(std::shared_ptr<CompletionPort> port) {
    std::array<platform::UringCompletion, 64> batch;
    for (;;) {
        auto count = port->ring->wait(batch, port->shutdown);
        if (!count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            count = 0;
        }
        for (std::size_t i = 0; i < *count; ++i) {
            // Wake-ups and cancellation receipts carry no request.
            if (batch[i].user_data == 0) continue;
            // Counted before the caller can resume and look.
            port->in_flight.fetch_sub(1);
            port->completed_by_port.fetch_add(1);
            reinterpret_cast<UringRequest*>(batch[i].user_data)->complete(batch[i].result);
        }
        if (port->shutdown.load() && port->in_flight.load() == 0) return;
    }
}

}  // namespace murv::io
