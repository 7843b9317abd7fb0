#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {

// The compression the server prefers; 0 until it says otherwise.
enum class CompressionMode : std::uint32_t {
  NotSpecified = 0,  // zstd
  NoCompression = 1,
  Lz4 = 2,
  Quenz = 3,  // refused
  Zstd = 4,
};

// Errors of compression, decompression and fragment_content_hash: NotSupported and Internal.
using error_set::CompressionError;

struct CompressedFragment {
  Fragment header;
  Bytes payload;  // exactly the compressed bytes
};

// Compression that did not pay (or failed in the codec): keep the payload as it is.
struct Incompressible {};

using CompressOutcome = std::variant<CompressedFragment, Incompressible, CompressionError>;

// Compresses one unfragmented, uncompressed fragment with the codec `mode` names, keeping the
// result only when it is smaller than 95% of size_payload. Only the first size_payload bytes
// of `payload` are read.
CompressOutcome compress_fragment(const Fragment& header, std::span<const std::uint8_t> payload,
                                  CompressionMode mode);

struct DecompressedFragment {
  Fragment header;  // size_payload = size_content, compression bits cleared
  Bytes content;
};

// Decodes a compressed payload into exactly size_content bytes.
error_set::Result<DecompressedFragment, CompressionError> decompress_fragment(
    const Fragment& header, std::span<const std::uint8_t> payload);

// The same into the first size_content bytes of `destination`.
error_set::Result<Fragment, CompressionError> decompress_fragment_into(
    const Fragment& header, std::span<const std::uint8_t> payload, std::span<std::uint8_t> destination);

// The process-wide compression preference, set at most once from the server's announcement.
CompressionMode compression_preference();
// Stores 1, 2 or 4 when nothing was stored before; true when this call stored it.
bool set_compression_preference(CompressionMode mode);

}  // namespace murv::storage
