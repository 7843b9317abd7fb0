#include "murv-storage/src/local/immutable/payload_check.hpp"

#include <fmt/format.h>

#include "murv-storage/src/fragment/fragment_checks.hpp"

namespace murv::storage {

error_set::Result<void, error_set::StoreError> check_payload_hash(const ImmutableData& record,
                                                                  std::span<const std::uint8_t> payload,
                                                                  const Hash& expected) {
  Fragment header{record.flags, record.size_payload, record.size_content};
  auto hash = fragment_content_hash(header, payload);
  if (!hash) {
    return error_set::detail::forward_failure(std::move(hash).error(), std::source_location::current(),
                                              "payload decompression failed");
  }
  if (*hash != expected) {
    return std::unexpected(error_set::new_internal_error<error_set::StoreError>(
        fmt::format("hash mismatch: expected {}, got {}", hash_text(expected), hash_text(*hash))));
  }
  return {};
}

}  // namespace murv::storage
