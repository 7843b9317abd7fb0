#pragma once
// How an awaiting coroutine waits for a pool job or a completion-queue request.
// Internal to the driver's sources (it pulls in Asio's machinery).

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "murv-io/src/iocp/completion_port.hpp"
#include "murv-io/src/pool/io_pool.hpp"

namespace murv::io::detail {

namespace asio = boost::asio;

// Runs `job` (returning R) as one job on the pool; the caller resumes on its
// own executor with the job's value. The job owns everything it uses, and it
// runs to its end whatever happens to the caller.
template <class R, class Job>
asio::awaitable<R> run_blocking(const std::shared_ptr<IoPool>& pool, Job job) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [](auto handler, std::shared_ptr<IoPool> pool, Job job) {
            auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            pool->submit([handler = std::move(handler), work = std::move(work), job = std::move(job)]() mutable {
                R value = job();
                asio::post(work, [handler = std::move(handler), value = std::move(value)]() mutable {
                    std::move(handler)(std::move(value));
                });
            });
        },
        asio::use_awaitable, pool, std::move(job));
}

// One read or write on the completion queue. The request keeps `keep_alive`
// (the descriptor, the buffer owner) until the kernel has finished with it.
// A cancellation from the caller asks the kernel to cancel the request and
// still waits for its completion, so memory it reads into is never abandoned.
template <class Handler, class Work>
class QueueRequest final : public UringRequest {
public:
    QueueRequest(Handler handler, Work work, std::shared_ptr<CompletionPort> port, std::shared_ptr<const void> keep_alive)
        : handler_(std::move(handler)), work_(std::move(work)), port_(std::move(port)), keep_alive_(std::move(keep_alive)) {}

    void watch_cancellation() {
        auto slot = asio::get_associated_cancellation_slot(handler_);
        if (!slot.is_connected()) return;
        slot.assign([this](asio::cancellation_type) {
            std::lock_guard lock(mutex_);
            if (done_ || cancel_asked_) return;
            cancel_asked_ = true;
            port_->cancel(this);
        });
    }

    void complete(std::int32_t result) override {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
            result_ = result;
        }
        // The slot belongs to the caller's executor: clear it there, then resume.
        asio::post(work_, [this] {
            auto slot = asio::get_associated_cancellation_slot(handler_);
            if (slot.is_connected()) slot.clear();
            Handler handler = std::move(handler_);
            const std::int32_t result = result_;
            delete this;
            std::move(handler)(result);
        });
    }

private:
    Handler handler_;
    Work work_;
    std::shared_ptr<CompletionPort> port_;
    std::shared_ptr<const void> keep_alive_;
    std::mutex mutex_;
    bool done_ = false;
    bool cancel_asked_ = false;
    std::int32_t result_ = 0;
};

enum class QueueOp { Read, Write };

// Issues one request; completes with the byte count or the negated error number.
inline asio::awaitable<std::int32_t> queue_transfer(std::shared_ptr<CompletionPort> port, QueueOp op, int fd,
                                                    std::byte* buffer, std::uint32_t length, std::uint64_t offset,
                                                    std::shared_ptr<const void> keep_alive) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::int32_t)>(
        [=](auto handler) mutable {
            auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            using Request = QueueRequest<decltype(handler), decltype(work)>;
            auto* request = new Request(std::move(handler), std::move(work), port, std::move(keep_alive));
            request->watch_cancellation();
            if (op == QueueOp::Read) {
                port->submit_read(request, fd, buffer, length, offset);
            } else {
                port->submit_write(request, fd, buffer, length, offset);
            }
        },
        asio::use_awaitable);
}

}  // namespace murv::io::detail
