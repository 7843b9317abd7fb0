#pragma once

#include <cstddef>
#include <memory>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace murv::storage {

// zstd contexts placed in memory of our own (the static-context interface), sized once for
// the largest fragment and reused across fragments and threads. At most 32 contexts of each
// kind are ever admitted to their pool; contexts made beyond that are released after use.
struct ZstdCompressionContext;
struct ZstdDecompressionContext;

struct ZstdContextRelease {
  void operator()(ZstdCompressionContext* context) const;
  void operator()(ZstdDecompressionContext* context) const;
};

using CompressionContextHandle = std::unique_ptr<ZstdCompressionContext, ZstdContextRelease>;
using DecompressionContextHandle = std::unique_ptr<ZstdDecompressionContext, ZstdContextRelease>;

inline constexpr std::size_t kZstdPoolCapacity = 32;

// Null when no context could be made.
CompressionContextHandle take_compression_context();
DecompressionContextHandle take_decompression_context();

ZSTD_CCtx_s* zstd_context(ZstdCompressionContext& context);
ZSTD_DCtx_s* zstd_context(ZstdDecompressionContext& context);

// How many contexts have ever been admitted to each pool (0 to 32).
std::size_t compression_contexts_admitted();
std::size_t decompression_contexts_admitted();

// The zstd level: MURV_COMPRESSION_LEVEL when it parses as a number from 1 to 22, else 6.
// Read once per process.
int compression_level();
int parse_compression_level(const char* text);

}  // namespace murv::storage
