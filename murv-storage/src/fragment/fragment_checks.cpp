#include "murv-storage/src/fragment/fragment_checks.hpp"

#include <fmt/format.h>

namespace murv::storage {

using error_set::make_error;
using error_set::Oversized;
using error_set::StoreError;

error_set::Result<void, StoreError> validate_fragment_header(const Fragment& header) {
  if (header.size_payload > FRAGMENT_SIZE_THRESHOLD) {
    return std::unexpected(make_error<StoreError>(Oversized{fmt::format(
        "fragment size_payload {} exceeds FRAGMENT_SIZE_THRESHOLD {}", header.size_payload, FRAGMENT_SIZE_THRESHOLD)}));
  }
  if (!header.is_fragment_list() && header.size_content > FRAGMENT_SIZE_THRESHOLD) {
    return std::unexpected(make_error<StoreError>(Oversized{fmt::format(
        "unfragmented size_content {} exceeds FRAGMENT_SIZE_THRESHOLD {}", header.size_content, FRAGMENT_SIZE_THRESHOLD)}));
  }
  return {};
}

error_set::Result<void, StoreError> check_fragment_payload_length(const Fragment& header, std::uint64_t length) {
  if (auto valid = validate_fragment_header(header); !valid) return valid;
  if (length != header.size_payload) {
    return std::unexpected(error_set::new_internal_error<StoreError>(fmt::format(
        "fragment payload length mismatch: buffer {} vs size_payload {}", length, header.size_payload)));
  }
  return {};
}

error_set::Result<void, StoreError> check_destination_capacity(std::uint64_t needed, std::uint64_t capacity) {
  if (needed > capacity) {
    return std::unexpected(make_error<StoreError>(
        Oversized{fmt::format("content of {} bytes exceeds the {} byte destination buffer", needed, capacity)}));
  }
  return {};
}

error_set::Result<Hash, CompressionError> fragment_content_hash(const Fragment& header,
                                                                std::span<const std::uint8_t> payload) {
  if (payload.size() != header.size_payload) {
    return std::unexpected(
        error_set::internal_error_from_text<CompressionError>("Invalid payload size for fragment hash"));
  }
  if (!header.is_compressed()) return blake3_hash(payload);
  auto decoded = decompress_fragment(header, payload);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (decoded->content.size() != header.size_content) {
    return std::unexpected(error_set::internal_error_from_text<CompressionError>(
        "Invalid content size for fragment hash after decompression"));
  }
  return blake3_hash(decoded->content.span());
}

}  // namespace murv::storage
