#include "murv-storage/src/read/fragment_decode.hpp"

#include <fmt/format.h>

#include "murv-storage/src/fragment/compression.hpp"
#include "murv-storage/src/fragment/fragment_checks.hpp"

namespace murv::storage {

ReadResult<FetchedFragment> decompress_and_verify(const Fragment& header, Bytes payload, const Address& address,
                                                  bool decompress, bool verify) {
  if (!decompress && !verify) return FetchedFragment{header, std::move(payload)};
  // Stored and remote headers are not trusted: the sizes are checked before anything is
  // allocated or sliced for them.
  MURV_TRY(check_fragment_payload_length(header, payload.size()), "checking the fragment's sizes");
  // A list is stored as its bare entries; one that claims a compression is malformed.
  if (header.is_fragment_list() && header.is_compressed()) {
    return std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
        "malformed fragment list: compression flags {:#x}", header.flags & fragment_flags::kCompressionBits)));
  }
  if (!header.is_compressed() && !header.is_fragment_list() && header.size_content != header.size_payload) {
    return std::unexpected(error_set::new_internal_error<ReadError>(fmt::format(
        "fragment size_content {} does not match its {} byte payload", header.size_content, header.size_payload)));
  }
  FetchedFragment content{header, payload};
  if (header.is_compressed()) {
    auto decoded = MURV_TRY(decompress_fragment(header, payload.span()), "failed to decompress fragment");
    content = FetchedFragment{decoded.header, std::move(decoded.content)};
  }
  if (verify) {
    const Hash got = blake3_hash(content.payload.span());
    if (got != address.hash) {
      return std::unexpected(
          error_set::new_internal_error<ReadError>(fmt::format("fragment hash mismatch, got {}", hash_text(got))));
    }
  }
  if (decompress) return content;
  return FetchedFragment{header, std::move(payload)};
}

}  // namespace murv::storage
