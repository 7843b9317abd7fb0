#include "murv-base/src/allocator/allocator.hpp"

#include <mimalloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "murv-base/src/allocator/sanitizer_heap.hpp"
#include "murv-base/src/allocator/tracking.hpp"
#include "murv-base/src/platform/process_heap.hpp"

namespace murv::base {

namespace {

// Both general-purpose allocators hand out 16-aligned blocks on their plain path.
constexpr std::size_t kPlainAlignment = 16;

// mimalloc gives blocks smaller than 16 bytes only their size's alignment.
bool builtin_needs_aligned(std::size_t alignment, std::size_t size) {
  return alignment > kPlainAlignment || size < alignment;
}

// glibc's heap always gives 16; decided by alignment alone, so that a release
// without a size still finds the block's start.
bool system_needs_aligned(std::size_t alignment) { return alignment > kPlainAlignment; }

class MimallocAllocator final : public Allocator {
 public:
  constexpr MimallocAllocator() = default;

  void* allocate(std::size_t alignment, std::size_t size) noexcept override {
    return builtin_needs_aligned(alignment, size) ? mi_malloc_aligned(size, alignment) : mi_malloc(size);
  }
  void release(void* address, std::size_t, std::size_t) noexcept override { mi_free(address); }
  void* allocate_zeroed(std::size_t alignment, std::size_t size) noexcept override {
    return builtin_needs_aligned(alignment, size) ? mi_zalloc_aligned(size, alignment) : mi_zalloc(size);
  }
  void* reallocate(void* address, std::size_t alignment, std::size_t, std::size_t new_size) noexcept override {
    return mi_realloc_aligned(address, new_size, alignment);
  }
};

// Over-aligned blocks of the system heap: size + alignment bytes are taken, the
// block starts at the next aligned address at least 16 bytes in, and the start
// of the underlying allocation sits in the 8 bytes just below the block.
class SystemAllocator final : public Allocator {
 public:
  constexpr SystemAllocator() = default;

  void* allocate(std::size_t alignment, std::size_t size) noexcept override {
    if (!system_needs_aligned(alignment)) return platform::process_heap_allocate(size);
    return place_aligned(platform::process_heap_allocate(padded(alignment, size)), alignment);
  }
  void release(void* address, std::size_t alignment, std::size_t) noexcept override {
    if (address == nullptr) return;
    platform::process_heap_release(system_needs_aligned(alignment) ? start_of(address) : address);
  }
  void* allocate_zeroed(std::size_t alignment, std::size_t size) noexcept override {
    if (!system_needs_aligned(alignment)) return platform::process_heap_allocate_zeroed(size);
    return place_aligned(platform::process_heap_allocate_zeroed(padded(alignment, size)), alignment);
  }
  void* reallocate(void* address, std::size_t alignment, std::size_t old_size,
                   std::size_t new_size) noexcept override {
    if (!system_needs_aligned(alignment)) return platform::process_heap_reallocate(address, new_size);
    void* fresh = allocate(alignment, new_size);
    if (fresh == nullptr) return nullptr;
    if (address != nullptr) {
      std::memcpy(fresh, address, old_size < new_size ? old_size : new_size);
      release(address, alignment, old_size);
    }
    return fresh;
  }

 private:
  static std::size_t padded(std::size_t alignment, std::size_t size) {
    std::size_t total = size + alignment;
    return total < size ? SIZE_MAX : total;  // an overflow is refused by the heap
  }
  static void* place_aligned(void* start, std::size_t alignment) {
    if (start == nullptr) return nullptr;
    auto base = reinterpret_cast<std::uintptr_t>(start) + kPlainAlignment;
    auto block = (base + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &start, sizeof(void*));
    return reinterpret_cast<void*>(block);
  }
  static void* start_of(void* block) {
    void* start;
    std::memcpy(&start, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
    return start;
  }
};

// ThreadSanitizer cannot see mimalloc hand a freed block to another thread, and
// would report the block's next owner as racing with its last one: there the
// built-in allocator is the sanitizer's heap too.
#if defined(MURV_THREAD_SANITIZER)
using BuiltinAllocator = SystemAllocator;
#else
using BuiltinAllocator = MimallocAllocator;
#endif

// A process-wide heap for one kind of block. mimalloc heaps are bound to their
// creating thread, so the blocks come from mi_malloc and the heap is only a
// pair of counters; tracked like the dispatcher while tracking is on.
class PrivateHeap final : public Allocator {
 public:
  constexpr PrivateHeap() = default;

  void* allocate(std::size_t alignment, std::size_t size) noexcept override {
    return taken(builtin_.allocate(alignment, size), size);
  }
  void release(void* address, std::size_t alignment, std::size_t size) noexcept override {
    if (address == nullptr) return;
    if (tracking_enabled()) track_release(address);
    bytes_.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    blocks_.fetch_sub(1, std::memory_order_relaxed);
    builtin_.release(address, alignment, size);
  }
  void* allocate_zeroed(std::size_t alignment, std::size_t size) noexcept override {
    return taken(builtin_.allocate_zeroed(alignment, size), size);
  }
  void* reallocate(void* address, std::size_t alignment, std::size_t old_size,
                   std::size_t new_size) noexcept override {
    void* fresh = builtin_.reallocate(address, alignment, old_size, new_size);
    if (fresh != nullptr) {
      if (address == nullptr) {
        blocks_.fetch_add(1, std::memory_order_relaxed);
        old_size = 0;
      }
      bytes_.fetch_add(static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(old_size),
                       std::memory_order_relaxed);
    }
    if (tracking_enabled()) track_reallocation(address, fresh, old_size);
    return fresh;
  }

  HeapUsage usage() const noexcept {
    return {bytes_.load(std::memory_order_relaxed), blocks_.load(std::memory_order_relaxed)};
  }

 private:
  void* taken(void* address, std::size_t size) {
    if (address == nullptr) return nullptr;
    bytes_.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
    if (tracking_enabled()) track_allocation(address, size);
    return address;
  }

  BuiltinAllocator builtin_;
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> blocks_{0};
};

// The dispatcher as an object, for allocator handles.
class DispatcherAllocator final : public Allocator {
 public:
  constexpr DispatcherAllocator() = default;

  void* allocate(std::size_t alignment, std::size_t size) noexcept override {
    return dispatch_allocate(alignment, size);
  }
  void release(void* address, std::size_t alignment, std::size_t size) noexcept override {
    dispatch_release(address, alignment, size);
  }
  void* allocate_zeroed(std::size_t alignment, std::size_t size) noexcept override {
    return dispatch_allocate_zeroed(alignment, size);
  }
  void* reallocate(void* address, std::size_t alignment, std::size_t old_size,
                   std::size_t new_size) noexcept override {
    return dispatch_reallocate(address, alignment, old_size, new_size);
  }
};

constinit BuiltinAllocator g_builtin;
constinit SystemAllocator g_system;
constinit PrivateHeap g_chunk_heap;
constinit PrivateHeap g_name_heap;
constinit DispatcherAllocator g_dispatcher;

struct Dispatch {
  Allocator* general;
  AllocatorChoice choice;
};

// Must not allocate: it runs inside the first allocation of the process.
Dispatch make_dispatch() {
  AllocatorChoice choice = parse_allocator_choice(std::getenv("MURV_ALLOCATOR"));
  if (choice.tracking) enable_tracking();
  return {choice.system ? static_cast<Allocator*>(&g_system) : &g_builtin, choice};
}

const Dispatch& dispatch() {
  static const Dispatch chosen = make_dispatch();
  return chosen;
}

bool environment_asks_for_system() {
  const char* value = std::getenv("MURV_ALLOCATOR");
  return parse_allocator_choice(value).system;
}

}  // namespace

AllocatorChoice parse_allocator_choice(const char* value) noexcept {
  if (value == nullptr) return {};
  std::string_view text(value);
  return {text.find("system") != std::string_view::npos, text.find("tracking") != std::string_view::npos};
}

AllocatorChoice select_allocator() noexcept { return dispatch().choice; }

void* dispatch_allocate(std::size_t alignment, std::size_t size) noexcept {
  void* address = dispatch().general->allocate(alignment, size);
  if (address != nullptr && tracking_enabled()) track_allocation(address, size);
  return address;
}

void dispatch_release(void* address, std::size_t alignment, std::size_t size) noexcept {
  if (tracking_enabled()) track_release(address);
  dispatch().general->release(address, alignment, size);
}

void* dispatch_allocate_zeroed(std::size_t alignment, std::size_t size) noexcept {
  void* address = dispatch().general->allocate_zeroed(alignment, size);
  if (address != nullptr && tracking_enabled()) track_allocation(address, size);
  return address;
}

void* dispatch_reallocate(void* address, std::size_t alignment, std::size_t old_size,
                          std::size_t new_size) noexcept {
  void* fresh = dispatch().general->reallocate(address, alignment, old_size, new_size);
  if (tracking_enabled()) track_reallocation(address, fresh, old_size);
  return fresh;
}

Allocator& dispatcher_allocator() noexcept { return g_dispatcher; }
Allocator& builtin_allocator() noexcept { return g_builtin; }
Allocator& system_allocator() noexcept { return g_system; }
Allocator& chunk_heap() noexcept { return g_chunk_heap; }
Allocator& name_heap() noexcept { return g_name_heap; }
HeapUsage chunk_heap_usage() noexcept { return g_chunk_heap.usage(); }
HeapUsage name_heap_usage() noexcept { return g_name_heap.usage(); }

Allocator& select_chunk_allocator() noexcept {
  static Allocator* const chosen =
      environment_asks_for_system() ? static_cast<Allocator*>(&g_system) : &g_chunk_heap;
  return *chosen;
}

Allocator* select_name_allocator() noexcept {
  static Allocator* const chosen = environment_asks_for_system() ? nullptr : &g_name_heap;
  return chosen;
}

void finalize_allocator() noexcept { mi_collect(true); }

}  // namespace murv::base
