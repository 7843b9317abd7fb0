#include "murv-storage/src/read/defragment_to_sink.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "murv-base/src/runtime/spawn.hpp"
#include "murv-storage/src/read/file_writer.hpp"
#include "murv-storage/src/read/join_all.hpp"
#include "murv-storage/src/read/tree_walk.hpp"

namespace murv::storage {

namespace {

using StageHandle = base::JoinHandle<ReadResult<void>>;

// Waits for a stage to end; a caller that stops waiting stops the stage and still waits.
base::Task<void> settle(StageHandle& stage, std::optional<ReadError>& first_error) {
  auto outcome = co_await stage.join_to_end();
  keep_first_error(first_error, std::move(outcome), "task failure");
}

}  // namespace

base::Task<ReadResult<void>> defragment_to_sink(FetchContext context, Address root_address, FetchedFragment root,
                                                ContentRange range, DefragSink sink, std::shared_ptr<Limiter> budget) {
  context.options.decompress = 1;
  auto [jobs_tx, jobs_rx] = base::channel<LeafJob>(kLeafJobQueue);
  StageHandle walk = base::spawn(walk_fragment_tree(context, root_address, std::move(root), range, std::move(jobs_tx)));
  StageHandle consumer;
  std::optional<StageHandle> writer;
  if (auto* file = std::get_if<FileSink>(&sink)) {
    auto [pieces_tx, pieces_rx] = base::channel<LoadedPiece>(kPieceQueue);
    consumer = base::spawn(load_leaves_unordered(std::move(jobs_rx), std::move(pieces_tx), context, budget));
    writer = base::spawn(write_pieces_to_file(file->file, file->expected_length, std::move(pieces_rx)));
  } else {
    auto& stream = std::get<StreamSink>(sink).stream;
    consumer = base::spawn(stream_leaves_in_order(std::move(jobs_rx), std::move(stream), context, budget));
  }
  std::vector<StageHandle*> stages{&walk, &consumer};
  if (writer) stages.push_back(&*writer);
  std::optional<ReadError> first_error;
  std::size_t settled = 0;
  std::exception_ptr pending;
  try {
    for (; settled < stages.size(); ++settled) {
      auto wait = settle(*stages[settled], first_error);
      co_await std::move(wait);
    }
  } catch (...) {
    pending = std::current_exception();
  }
  if (pending) {
    // The caller stopped waiting: stop the stages left and wait for each to end.
    for (std::size_t i = settled; i < stages.size(); ++i) stages[i]->abort();
    co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
    for (std::size_t i = settled; i < stages.size(); ++i) [[maybe_unused]] auto ended = co_await stages[i]->join_to_end();
    std::rethrow_exception(pending);
  }
  if (first_error) co_return std::unexpected(std::move(*first_error));
  co_return ReadResult<void>{};
}

}  // namespace murv::storage
