#pragma once

#include <cstdint>

#include "murv-base/src/runtime/channel.hpp"
#include "murv-base/src/runtime/task.hpp"
#include "murv-io/src/file/driver_file.hpp"
#include "murv-storage/src/read/leaf_loads.hpp"

namespace murv::storage {

// Writes every piece at its own offset of `file`, which already has `expected_length` bytes,
// with many positional writes in flight and no order among them. A piece that would end past
// the file stops the writer; so does a failed write. When the pieces end it waits for every
// write it started and checks that the accepted pieces add up to the file exactly
// ("defragmented content covers {} of {} bytes"). Never writes after it has returned.
base::Task<ReadResult<void>> write_pieces_to_file(io::DriverFile file, std::uint64_t expected_length,
                                                  base::Receiver<LoadedPiece> pieces);

}  // namespace murv::storage
