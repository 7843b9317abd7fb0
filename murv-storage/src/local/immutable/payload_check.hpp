// Every payload handed out by the store is checked against the address it is
// stored under: a damaged pack file is reported, never passed on as content.
#pragma once

#include <cstdint>
#include <span>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/local/immutable/index_entry.hpp"

namespace murv::storage {

// The BLAKE3 hash of the payload's content (decompressed when the record says
// it is compressed) must be `expected`; fails with "hash mismatch: expected
// {}, got {}" or the decoding error.
error_set::Result<void, error_set::StoreError> check_payload_hash(const ImmutableData& record,
                                                                  std::span<const std::uint8_t> payload,
                                                                  const Hash& expected);

}  // namespace murv::storage
