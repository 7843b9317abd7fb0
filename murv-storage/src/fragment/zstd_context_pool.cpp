#define ZSTD_STATIC_LINKING_ONLY
#include "murv-storage/src/fragment/zstd_context_pool.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <boost/lockfree/queue.hpp>
#include <zstd.h>

namespace murv::storage {

struct ZstdCompressionContext {
  void* workspace = nullptr;
  ZSTD_CCtx* context = nullptr;
  bool pooled = false;
};

struct ZstdDecompressionContext {
  void* workspace = nullptr;
  ZSTD_DCtx* context = nullptr;
  bool pooled = false;
};

namespace {

template <class Entry>
struct Pool {
  boost::lockfree::queue<Entry*, boost::lockfree::capacity<kZstdPoolCapacity>> entries;
  std::atomic<std::size_t> admitted{0};

  // Raises the admission count unless it already reached the pool's capacity.
  bool admit() {
    std::size_t count = admitted.load(std::memory_order_relaxed);
    while (count < kZstdPoolCapacity) {
      if (admitted.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }
};

Pool<ZstdCompressionContext>& compression_pool() {
  static Pool<ZstdCompressionContext> pool;
  return pool;
}

Pool<ZstdDecompressionContext>& decompression_pool() {
  static Pool<ZstdDecompressionContext> pool;
  return pool;
}

// Work memory of one compression context: the largest that the level needs for the sizes a
// fragment can have.
std::size_t compression_workspace_size() {
  static const std::size_t size = [] {
    std::size_t largest = 0;
    for (unsigned long long source_size : {16384ULL, 131072ULL, 262144ULL}) {
      ZSTD_compressionParameters params = ZSTD_getCParams(compression_level(), source_size, 0);
      largest = std::max(largest, ZSTD_estimateCCtxSize_usingCParams(params));
    }
    return largest;
  }();
  return size;
}

void* allocate_workspace(std::size_t size) {
  if (size == 0) return nullptr;
  std::size_t rounded = (size + 7) / 8 * 8;
  return ::operator new(rounded, std::align_val_t{8}, std::nothrow);
}

void free_workspace(void* workspace) {
  if (workspace) ::operator delete(workspace, std::align_val_t{8});
}

template <class Entry>
void release(Pool<Entry>& pool, Entry* entry) {
  if (entry->pooled && pool.entries.bounded_push(entry)) return;
  free_workspace(entry->workspace);
  delete entry;
}

}  // namespace

void ZstdContextRelease::operator()(ZstdCompressionContext* context) const {
  release(compression_pool(), context);
}

void ZstdContextRelease::operator()(ZstdDecompressionContext* context) const {
  release(decompression_pool(), context);
}

CompressionContextHandle take_compression_context() {
  auto& pool = compression_pool();
  ZstdCompressionContext* entry = nullptr;
  if (pool.entries.pop(entry)) return CompressionContextHandle(entry);
  std::size_t size = compression_workspace_size();
  void* workspace = allocate_workspace(size);
  ZSTD_CCtx* context = workspace ? ZSTD_initStaticCCtx(workspace, size) : nullptr;
  if (!context) {
    free_workspace(workspace);
    return nullptr;
  }
  entry = new (std::nothrow) ZstdCompressionContext{workspace, context, false};
  if (!entry) {
    free_workspace(workspace);
    return nullptr;
  }
  entry->pooled = pool.admit();
  return CompressionContextHandle(entry);
}

DecompressionContextHandle take_decompression_context() {
  auto& pool = decompression_pool();
  ZstdDecompressionContext* entry = nullptr;
  if (pool.entries.pop(entry)) return DecompressionContextHandle(entry);
  static const std::size_t size = ZSTD_estimateDCtxSize();
  void* workspace = allocate_workspace(size);
  ZSTD_DCtx* context = workspace ? ZSTD_initStaticDCtx(workspace, size) : nullptr;
  if (!context) {
    free_workspace(workspace);
    return nullptr;
  }
  entry = new (std::nothrow) ZstdDecompressionContext{workspace, context, false};
  if (!entry) {
    free_workspace(workspace);
    return nullptr;
  }
  entry->pooled = pool.admit();
  return DecompressionContextHandle(entry);
}

ZSTD_CCtx* zstd_context(ZstdCompressionContext& context) { return context.context; }
ZSTD_DCtx* zstd_context(ZstdDecompressionContext& context) { return context.context; }

std::size_t compression_contexts_admitted() { return compression_pool().admitted.load(); }
std::size_t decompression_contexts_admitted() { return decompression_pool().admitted.load(); }

int parse_compression_level(const char* text) {
  constexpr int kDefault = 6;
  if (!text) return kDefault;
  std::string_view view(text);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  // A lone sign, other characters or overflow do not parse.
  if (view.empty() || view.front() == '+') return kDefault;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return kDefault;
  return value >= 1 && value <= 22 ? value : kDefault;
}

int compression_level() {
  static const int level = parse_compression_level(std::getenv("MURV_COMPRESSION_LEVEL"));
  return level;
}

}  // namespace murv::storage
