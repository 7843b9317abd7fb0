#pragma once

#include <cstddef>
#include <cstdint>

// The process-wide allocator dispatcher and the private heaps behind chunked
// vectors and node-name buffers.
//
// MURV_ALLOCATOR is read once, on the first allocation of the process:
// "system" anywhere in it selects the operating-system heap instead of the
// built-in allocator (mimalloc), "tracking" anywhere in it records every
// allocation into "allocations.dmp". The match is case-sensitive; both words
// may appear together.
namespace murv::base {

// The four operations every allocator offers. A refused allocation returns
// null; the caller stops the program (fatal_allocation_failure).
class Allocator {
 public:
  virtual void* allocate(std::size_t alignment, std::size_t size) noexcept = 0;
  virtual void release(void* address, std::size_t alignment, std::size_t size) noexcept = 0;
  virtual void* allocate_zeroed(std::size_t alignment, std::size_t size) noexcept = 0;
  virtual void* reallocate(void* address, std::size_t alignment, std::size_t old_size,
                           std::size_t new_size) noexcept = 0;

 protected:
  ~Allocator() = default;
};

struct AllocatorChoice {
  bool system = false;
  bool tracking = false;

  friend bool operator==(const AllocatorChoice&, const AllocatorChoice&) = default;
};

// The rule applied to MURV_ALLOCATOR; `value` is null when the variable is unset.
AllocatorChoice parse_allocator_choice(const char* value) noexcept;

// One-time selection of the dispatcher; later calls return the first answer.
AllocatorChoice select_allocator() noexcept;

// The dispatcher's operations: the chosen general-purpose allocator, with the
// tracking hooks while tracking is on. Global operator new and delete use them.
void* dispatch_allocate(std::size_t alignment, std::size_t size) noexcept;
void dispatch_release(void* address, std::size_t alignment, std::size_t size) noexcept;
void* dispatch_allocate_zeroed(std::size_t alignment, std::size_t size) noexcept;
void* dispatch_reallocate(void* address, std::size_t alignment, std::size_t old_size,
                          std::size_t new_size) noexcept;

// The dispatcher as an Allocator object, for code that holds an allocator handle.
Allocator& dispatcher_allocator() noexcept;

// The two general-purpose allocators, untracked.
Allocator& builtin_allocator() noexcept;
Allocator& system_allocator() noexcept;

// The chunk allocator of chunked vectors: the operating-system heap when
// MURV_ALLOCATOR holds "system", else the chunk heap. Chosen once.
Allocator& select_chunk_allocator() noexcept;

// The node-name allocator: null when MURV_ALLOCATOR holds "system" (node names
// then go through the dispatcher), else the node-name heap. Chosen once.
Allocator* select_name_allocator() noexcept;

// What a private heap currently holds out.
struct HeapUsage {
  std::int64_t bytes = 0;
  std::int64_t blocks = 0;
};

Allocator& chunk_heap() noexcept;
Allocator& name_heap() noexcept;
HeapUsage chunk_heap_usage() noexcept;
HeapUsage name_heap_usage() noexcept;

// Returns the built-in allocator's free memory to the system; called once at
// the very end of the runtime's shutdown.
void finalize_allocator() noexcept;

}  // namespace murv::base
