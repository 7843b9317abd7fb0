#include "murv-storage/src/read/leaf_loads.hpp"

#include <algorithm>
#include <mutex>
#include <vector>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "murv-base/src/runtime/join_set.hpp"
#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/read/fragment_fetch.hpp"
#include "murv-storage/src/read/join_all.hpp"
#include "murv-storage/src/local/immutable/task_failure.hpp"

namespace murv::storage {

using error_set::new_internal_error;

namespace {

// Loads queued ahead of the ordered consumer: the whole budget in leaves of the smallest size.
constexpr std::size_t kOrderedQueue = 262144;

ReadError permit_error(std::source_location where = std::source_location::current()) {
  return error_set::wrap_error_with_message<ReadError>(error_set::StringError{"the memory budget is closed"}, "permit",
                                                       where);
}

using LoadedHandle = base::JoinHandle<ReadResult<LoadedPiece>>;

base::Task<ReadResult<void>> load_and_send_piece(FetchContext context, LeafJob job, MemoryPermit permit,
                                                 base::Sender<LoadedPiece> pieces) {
  auto load = load_leaf(std::move(context), job);
  auto data = co_await std::move(load);
  if (!data) co_return std::unexpected(std::move(data.error()));
  auto send = pieces.send(LoadedPiece{job.dest_offset, std::move(permit), std::move(*data)});
  [[maybe_unused]] auto sent = co_await std::move(send);  // a closed output drops the piece
  co_return ReadResult<void>{};
}

base::Task<ReadResult<LoadedPiece>> load_leaf_piece(FetchContext context, LeafJob job, MemoryPermit permit) {
  auto load = load_leaf(std::move(context), job);
  auto data = co_await std::move(load);
  if (!data) co_return std::unexpected(std::move(data.error()));
  co_return LoadedPiece{job.dest_offset, std::move(permit), std::move(*data)};
}

// The loads of one stream still running, so that they can all be stopped at once when the
// stream's reader goes away.
class RunningLoads {
 public:
  // False when the loads were stopped already; the new one is then stopped too.
  bool add(const LoadedHandle& load) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      load.abort();
      return false;
    }
    std::erase_if(loads_, [](const LoadedHandle& running) { return running.is_finished(); });
    loads_.push_back(load);
    return true;
  }

  void stop_all() {
    std::vector<LoadedHandle> loads;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      loads = std::move(loads_);
    }
    for (const LoadedHandle& load : loads) load.abort();
  }

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<LoadedHandle> loads_;
};

// Returns once the stream's reader is gone, having stopped the queueing and every load.
base::Task<void> stop_loads_when_reader_goes(base::Sender<StreamMessage> stream, base::JoinHandle<ReadResult<void>> queueing,
                                             std::shared_ptr<RunningLoads> loads) {
  co_await stream.closed();
  queueing.abort();
  loads->stop_all();
}

// Starts one load per job in job order and queues the handles for the ordered consumer.
base::Task<ReadResult<void>> queue_leaf_loads(base::Receiver<LeafJob> jobs, base::Sender<LoadedHandle> queue,
                                              FetchContext context, std::shared_ptr<Limiter> budget,
                                              std::shared_ptr<RunningLoads> running) {
  for (;;) {
    auto job = co_await jobs.recv();
    if (!job || queue.is_closed()) break;
    auto acquire = budget->acquire(leaf_permits(*budget, job->chunk_size));
    auto permit = co_await std::move(acquire);
    if (!permit) {
      jobs.close();
      co_return std::unexpected(permit_error());
    }
    if (queue.is_closed()) break;
    LoadedHandle load = base::spawn(load_leaf_piece(context, *job, std::move(*permit)));
    if (running && !running->add(load)) break;
    auto send = queue.send(std::move(load));
    auto sent = co_await std::move(send);
    if (!sent) break;  // the load runs on; its piece and permits go when it ends
  }
  jobs.close();
  co_return ReadResult<void>{};
}

}  // namespace

std::uint64_t leaf_permits(const Limiter& budget, std::uint64_t chunk_size) {
  return std::min(memory_permit_count(chunk_size), budget.size());
}

base::Task<ReadResult<Bytes>> load_leaf(FetchContext context, LeafJob job) {
  context.options.decompress = 1;
  auto fetch = get_fragment(context.options, context.store, context.partition, job.address, context.session);
  auto leaf = co_await std::move(fetch);
  if (!leaf) co_return std::unexpected(std::move(leaf.error()));
  if (leaf->header.is_fragment_list()) {
    co_return std::unexpected(
        new_internal_error<ReadError>("expected leaf fragment but peer returned an intermediate fragment list"));
  }
  if (leaf->payload.size() != job.chunk_size) {
    co_return std::unexpected(new_internal_error<ReadError>(fmt::format(
        "leaf fragment content size {} does not match expected {}", leaf->payload.size(), job.chunk_size)));
  }
  co_return leaf->payload.slice(job.piece_start, job.piece_end - job.piece_start);
}

base::Task<ReadResult<void>> load_leaves_unordered(base::Receiver<LeafJob> jobs, base::Sender<LoadedPiece> pieces,
                                                   FetchContext context, std::shared_ptr<Limiter> budget) {
  base::JoinSet<ReadResult<void>> loads;
  std::optional<ReadError> first_error;
  auto merge = [&first_error](base::JoinResult<ReadResult<void>> outcome) {
    keep_first_error(first_error, std::move(outcome), "task failure");
  };
  std::exception_ptr pending;
  try {
    while (!first_error) {
      auto job = co_await jobs.recv();
      if (!job || pieces.is_closed()) break;
      auto acquire = budget->acquire(leaf_permits(*budget, job->chunk_size));
      auto permit = co_await std::move(acquire);
      if (!permit) {
        first_error = permit_error();
        break;
      }
      if (pieces.is_closed()) break;
      loads.spawn(load_and_send_piece(context, *job, std::move(*permit), pieces));
      while (auto done = loads.try_join_next()) merge(std::move(*done));
    }
  } catch (...) {
    pending = std::current_exception();
  }
  jobs.close();  // the walk stops at its next look at the job channel
  auto joined = join_all(loads, merge, pending);
  co_await std::move(joined);
  if (first_error) co_return std::unexpected(std::move(*first_error));
  co_return ReadResult<void>{};
}

base::Task<ReadResult<void>> stream_leaves_in_order(base::Receiver<LeafJob> jobs, base::Sender<StreamMessage> stream,
                                                    FetchContext context, std::shared_ptr<Limiter> budget) {
  auto [queue_tx, queue_rx] = base::channel<LoadedHandle>(kOrderedQueue);
  auto running = std::make_shared<RunningLoads>();
  base::JoinHandle<ReadResult<void>> queueing = base::spawn(
      queue_leaf_loads(std::move(jobs), std::move(queue_tx), std::move(context), std::move(budget), running));
  // A reader that goes away stops the loads at once, not only at the next piece sent.
  base::JoinHandle<void> watch = base::spawn(stop_loads_when_reader_goes(stream, queueing, running));
  // Also when this task is stopped: the watch's sender must not keep the stream open.
  struct StopWatch {
    base::JoinHandle<void>& watch;
    ~StopWatch() { watch.abort(); }
  } stop_watch{watch};
  std::optional<ReadError> first_error;
  for (;;) {
    auto load = co_await queue_rx.recv();
    if (!load) break;
    auto joined = co_await load->join();
    if (!joined) {
      first_error = task_failed_error<ReadError>(joined.error(), "load task join");
      break;
    }
    if (!*joined) {
      first_error = std::move(joined->error());
      break;
    }
    LoadedPiece piece = std::move(**joined);
    auto send = stream.send(StreamMessage(std::move(piece.data)));
    auto sent = co_await std::move(send);
    if (!sent) break;  // the reader has gone
  }
  queue_rx.close();
  {
    [[maybe_unused]] auto dropped = std::move(queue_rx);
  }
  auto queued = co_await queueing.join();
  // The watch holds a sender of the stream: it goes before the reader can see the end.
  watch.abort();
  [[maybe_unused]] auto watched = co_await watch.join_to_end();
  // Nobody reads any more: what the stopped loads report is of no interest.
  if (stream.is_closed()) co_return ReadResult<void>{};
  if (first_error) co_return std::unexpected(std::move(*first_error));
  if (!queued) co_return std::unexpected(task_failed_error<ReadError>(queued.error(), "stream queue join"));
  co_return std::move(*queued);
}

}  // namespace murv::storage
