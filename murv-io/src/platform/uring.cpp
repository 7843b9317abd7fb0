#include "murv-io/src/platform/uring.hpp"

#include <liburing.h>
#include <sched.h>

#include <cerrno>

namespace murv::io::platform {

struct Uring::Ring {
    io_uring ring{};
};

Uring::Uring(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

Uring::~Uring() { io_uring_queue_exit(&ring_->ring); }

IoResult<std::unique_ptr<Uring>> Uring::create(unsigned entries) {
    auto ring = std::make_unique<Ring>();
    io_uring_params params{};
    // A roomy completion queue; the kernel keeps overflowing completions
    // rather than dropping them where it can.
    params.flags = IORING_SETUP_CQSIZE;
    params.cq_entries = entries * 8;
    const int rc = io_uring_queue_init_params(entries, &ring->ring, &params);
    if (rc < 0) return std::unexpected(IoError::from_os(-rc));
    return std::unique_ptr<Uring>(new Uring(std::move(ring)));
}

template <class Prep>
IoResult<void> Uring::submit(Prep prep) {
    std::lock_guard lock(submit_mutex_);
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
    while (sqe == nullptr) {
        const int flushed = io_uring_submit(&ring_->ring);
        if (flushed < 0 && flushed != -EINTR && flushed != -EAGAIN && flushed != -EBUSY) {
            return std::unexpected(IoError::from_os(-flushed));
        }
        if (flushed <= 0) sched_yield();
        sqe = io_uring_get_sqe(&ring_->ring);
    }
    prep(sqe);
    for (;;) {
        const int rc = io_uring_submit(&ring_->ring);
        if (rc >= 0) return {};
        if (rc == -EINTR || rc == -EAGAIN || rc == -EBUSY) {
            sched_yield();
            continue;
        }
        // The entry stays queued; make it a harmless no-op so that a later
        // submit cannot complete an operation that has already failed.
        io_uring_prep_nop(sqe);
        io_uring_sqe_set_data64(sqe, 0);
        return std::unexpected(IoError::from_os(-rc));
    }
}

IoResult<void> Uring::submit_read(int fd, std::byte* destination, std::uint32_t length, std::uint64_t offset,
                                  std::uint64_t user_data) {
    return submit([&](io_uring_sqe* sqe) {
        io_uring_prep_read(sqe, fd, destination, length, offset);
        io_uring_sqe_set_data64(sqe, user_data);
    });
}

IoResult<void> Uring::submit_write(int fd, const std::byte* source, std::uint32_t length, std::uint64_t offset,
                                   std::uint64_t user_data) {
    return submit([&](io_uring_sqe* sqe) {
        io_uring_prep_write(sqe, fd, source, length, offset);
        io_uring_sqe_set_data64(sqe, user_data);
    });
}

IoResult<void> Uring::submit_cancel(std::uint64_t target) {
    return submit([&](io_uring_sqe* sqe) {
        io_uring_prep_cancel64(sqe, target, 0);
        io_uring_sqe_set_data64(sqe, 0);
    });
}

IoResult<void> Uring::submit_wakeup() {
    return submit([](io_uring_sqe* sqe) {
        io_uring_prep_nop(sqe);
        io_uring_sqe_set_data64(sqe, 0);
    });
}

IoResult<std::size_t> Uring::wait(std::span<UringCompletion> out, const std::atomic<bool>& stopping) {
    std::lock_guard lock(reap_mutex_);
    io_uring_cqe* first = nullptr;
    int rc;
    if (stopping.load()) {
        __kernel_timespec ts{};
        ts.tv_nsec = 10 * 1000000;
        rc = io_uring_wait_cqe_timeout(&ring_->ring, &first, &ts);
    } else {
        rc = io_uring_wait_cqe(&ring_->ring, &first);
    }
    if (rc == -ETIME || rc == -EINTR) return 0;
    if (rc < 0) return std::unexpected(IoError::from_os(-rc));
    io_uring_cqe* batch[64];
    const unsigned wanted = out.size() < 64 ? static_cast<unsigned>(out.size()) : 64;
    const unsigned count = io_uring_peek_batch_cqe(&ring_->ring, batch, wanted);
    for (unsigned i = 0; i < count; ++i) {
        out[i] = UringCompletion{io_uring_cqe_get_data64(batch[i]), batch[i]->res};
    }
    io_uring_cq_advance(&ring_->ring, count);
    return count;
}

}  // namespace murv::io::platform
