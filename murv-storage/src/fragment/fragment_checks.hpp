#pragma once

#include <cstdint>
#include <span>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/blake3_hash.hpp"
#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {

// Checks applied before a header or payload is trusted. They report and never repair.

// size_payload within the threshold and, unless the fragment is a list, size_content too.
error_set::Result<void, error_set::StoreError> validate_fragment_header(const Fragment& header);

// validate_fragment_header, then the buffer length against size_payload.
error_set::Result<void, error_set::StoreError> check_fragment_payload_length(const Fragment& header,
                                                                             std::uint64_t length);

error_set::Result<void, error_set::StoreError> check_destination_capacity(std::uint64_t needed,
                                                                          std::uint64_t capacity);

// The hash part of the fragment's address: BLAKE3 of its content, decompressing when the
// header says the payload is compressed.
error_set::Result<Hash, CompressionError> fragment_content_hash(const Fragment& header,
                                                                std::span<const std::uint8_t> payload);

}  // namespace murv::storage
