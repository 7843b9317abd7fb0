#define ZSTD_STATIC_LINKING_ONLY
#include "murv-storage/src/fragment/compression.hpp"

#include <atomic>
#include <cstring>
#include <mutex>

#include <lz4.h>
#include <zstd.h>

#include "murv-base/src/log/log.hpp"
#include "murv-storage/src/fragment/zstd_context_pool.hpp"

namespace murv::storage {
namespace {

using error_set::NotSupported;

std::atomic<std::uint32_t> g_compression_preference{0};

// Scratch room of the codec's bound; the kept result is copied out at its exact size, so a
// stored payload never pins a buffer sized for the worst case.
std::uint8_t* scratch(std::size_t size) {
  thread_local std::unique_ptr<std::uint8_t[]> buffer;
  thread_local std::size_t capacity = 0;
  if (capacity < size) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    capacity = size;
  }
  return buffer.get();
}

CompressedFragment keep(const Fragment& header, std::uint32_t codec_flag, const std::uint8_t* bytes,
                        std::size_t size) {
  Fragment compressed = header;
  compressed.flags |= codec_flag;
  compressed.size_payload = static_cast<std::uint32_t>(size);
  return CompressedFragment{compressed, Bytes::copy_of({bytes, size})};
}

CompressOutcome compress_lz4(const Fragment& header, const std::uint8_t* source, std::size_t threshold) {
  int bound = LZ4_compressBound(static_cast<int>(header.size_payload));
  std::uint8_t* out = scratch(static_cast<std::size_t>(bound));
  int n = LZ4_compress_default(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(out),
                               static_cast<int>(header.size_payload), bound);
  if (n > 0 && static_cast<std::size_t>(n) < threshold) {
    return keep(header, fragment_flags::kLz4, out, static_cast<std::size_t>(n));
  }
  return Incompressible{};
}

CompressOutcome compress_zstd(const Fragment& header, const std::uint8_t* source, std::size_t threshold) {
  std::size_t bound = ZSTD_compressBound(header.size_payload);
  std::uint8_t* out = scratch(bound);
  CompressionContextHandle context = take_compression_context();
  if (!context) return error_set::internal_error_from_text<CompressionError>("no context");
  std::size_t n = ZSTD_compressCCtx(zstd_context(*context), out, bound, source, header.size_payload,
                                    compression_level());
  context.reset();
  if (ZSTD_isError(n)) {
    static std::once_flag logged;
    std::call_once(logged, [n] { MURV_LOG_WARN("murv_storage::compress", "zstd compression failed: {}", ZSTD_getErrorName(n)); });
    return error_set::internal_error_from_text<CompressionError>("zstd compression failed");
  }
  if (n < threshold) return keep(header, fragment_flags::kZstd, out, n);
  return Incompressible{};
}

bool invalid_sizes(const Fragment& header, std::size_t payload_size, std::size_t destination_size) {
  return header.size_content > FRAGMENT_SIZE_THRESHOLD || payload_size < header.size_payload ||
         destination_size < header.size_content;
}

Fragment content_header(const Fragment& header) {
  return Fragment{header.flags & fragment_flags::kDecompressedMask,
                  static_cast<std::uint32_t>(header.size_content), header.size_content};
}

}  // namespace

CompressOutcome compress_fragment(const Fragment& header, std::span<const std::uint8_t> payload,
                                  CompressionMode mode) {
  if (mode == CompressionMode::Quenz) {
    return error_set::make_error<CompressionError>(
        NotSupported{"Quenz compression requested but this mode is being deprecated"});
  }
  if (header.size_content > FRAGMENT_SIZE_THRESHOLD) {
    return error_set::internal_error_from_text<CompressionError>("fragment has invalid sizes");
  }
  if ((header.flags & 0xFF) != 0 || header.size_content != header.size_payload) {
    return error_set::internal_error_from_text<CompressionError>("fragment incompatible with compression");
  }
  if (payload.size() < header.size_payload) {
    return error_set::internal_error_from_text<CompressionError>("fragment has invalid sizes");
  }
  if (mode == CompressionMode::NoCompression) {
    return error_set::internal_error_from_text<CompressionError>("fragment compression disabled");
  }
  std::size_t threshold = static_cast<std::size_t>(header.size_payload) * 95 / 100;
  if (mode == CompressionMode::Lz4) return compress_lz4(header, payload.data(), threshold);
  return compress_zstd(header, payload.data(), threshold);
}

error_set::Result<Fragment, CompressionError> decompress_fragment_into(
    const Fragment& header, std::span<const std::uint8_t> payload, std::span<std::uint8_t> destination) {
  if (invalid_sizes(header, payload.size(), destination.size())) {
    return std::unexpected(error_set::internal_error_from_text<CompressionError>("fragment has invalid sizes"));
  }
  if (header.flags & fragment_flags::kLz4) {
    int r = LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()),
                                reinterpret_cast<char*>(destination.data()),
                                static_cast<int>(header.size_payload),
                                static_cast<int>(std::min<std::size_t>(destination.size(), INT32_MAX)));
    if (r < 0 || static_cast<std::uint64_t>(r) != header.size_content) {
      MURV_LOG_DEBUG("murv_storage::compress", "LZ4 decompress failed: {}", r);
      return std::unexpected(error_set::internal_error_from_text<CompressionError>("invalid compressed data"));
    }
    return content_header(header);
  }
  if (header.flags & fragment_flags::kQuenz) {
    return std::unexpected(error_set::make_error<CompressionError>(
        NotSupported{"encountered an Quenz compressed fragment but this client was built without Quenz support"}));
  }
  if (header.flags & fragment_flags::kZstd) {
    DecompressionContextHandle context = take_decompression_context();
    if (!context) return std::unexpected(error_set::internal_error_from_text<CompressionError>("failed to allocate zstd context"));
    std::size_t r = ZSTD_decompressDCtx(zstd_context(*context), destination.data(), header.size_content,
                                        payload.data(), header.size_payload);
    context.reset();
    if (ZSTD_isError(r) || r != header.size_content) {
      MURV_LOG_DEBUG("murv_storage::compress", "Zstd decompress failed: {}", r);
      return std::unexpected(error_set::internal_error_from_text<CompressionError>("invalid compressed data"));
    }
    return content_header(header);
  }
  return std::unexpected(error_set::make_error<CompressionError>(
      NotSupported{"encountered a fragment with an unknown compression algorithm; update the client"}));
}

error_set::Result<DecompressedFragment, CompressionError> decompress_fragment(
    const Fragment& header, std::span<const std::uint8_t> payload) {
  if (invalid_sizes(header, payload.size(), header.size_content)) {
    return std::unexpected(error_set::internal_error_from_text<CompressionError>("fragment has invalid sizes"));
  }
  BytesMut content = BytesMut::uninit(header.size_content);
  auto decoded = decompress_fragment_into(header, payload, content.span());
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return DecompressedFragment{*decoded, std::move(content).freeze()};
}

CompressionMode compression_preference() {
  std::uint32_t value = g_compression_preference.load(std::memory_order_relaxed);
  return value <= 4 ? static_cast<CompressionMode>(value) : CompressionMode::NotSpecified;
}

bool set_compression_preference(CompressionMode mode) {
  if (mode != CompressionMode::NoCompression && mode != CompressionMode::Lz4 && mode != CompressionMode::Zstd) {
    return false;
  }
  std::uint32_t expected = 0;
  return g_compression_preference.compare_exchange_strong(expected, static_cast<std::uint32_t>(mode));
}

}  // namespace murv::storage
