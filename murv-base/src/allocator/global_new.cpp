// Routes global operator new and delete through the allocator dispatcher.
//
// Under AddressSanitizer and ThreadSanitizer the sanitizer must keep its own
// operator new and delete to see every heap block, so the replacement is
// compiled out there.

#include <cstddef>
#include <new>

#include "murv-base/src/allocator/allocator.hpp"
#include "murv-base/src/allocator/fatal.hpp"
#include "murv-base/src/allocator/sanitizer_heap.hpp"

// Referenced through the linker's --undefined by every program that links
// murv-base, so this file is always taken from the archive.
extern "C" void murv_global_new_anchor() {}

#if !defined(MURV_SANITIZER_OWNS_HEAP)

namespace {

constexpr std::size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

inline void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  return murv::base::dispatch_allocate(alignment, size == 0 ? 1 : size);
}

inline void* allocate_or_stop(std::size_t size, std::size_t alignment) {
  void* address = allocate_or_null(size, alignment);
  if (address == nullptr) murv::base::fatal_allocation_failure(size);
  return address;
}

inline void release(void* address, std::size_t alignment, std::size_t size) noexcept {
  if (address != nullptr) murv::base::dispatch_release(address, alignment, size);
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_stop(size, kDefaultAlignment); }
void* operator new[](std::size_t size) { return allocate_or_stop(size, kDefaultAlignment); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefaultAlignment);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, kDefaultAlignment);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_stop(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_stop(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* address) noexcept { release(address, kDefaultAlignment, 0); }
void operator delete[](void* address) noexcept { release(address, kDefaultAlignment, 0); }
void operator delete(void* address, std::size_t size) noexcept { release(address, kDefaultAlignment, size); }
void operator delete[](void* address, std::size_t size) noexcept { release(address, kDefaultAlignment, size); }
void operator delete(void* address, const std::nothrow_t&) noexcept { release(address, kDefaultAlignment, 0); }
void operator delete[](void* address, const std::nothrow_t&) noexcept { release(address, kDefaultAlignment, 0); }
void operator delete(void* address, std::align_val_t alignment) noexcept {
  release(address, static_cast<std::size_t>(alignment), 0);
}
void operator delete[](void* address, std::align_val_t alignment) noexcept {
  release(address, static_cast<std::size_t>(alignment), 0);
}
void operator delete(void* address, std::size_t size, std::align_val_t alignment) noexcept {
  release(address, static_cast<std::size_t>(alignment), size);
}
void operator delete[](void* address, std::size_t size, std::align_val_t alignment) noexcept {
  release(address, static_cast<std::size_t>(alignment), size);
}
void operator delete(void* address, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release(address, static_cast<std::size_t>(alignment), 0);
}
void operator delete[](void* address, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  release(address, static_cast<std::size_t>(alignment), 0);
}

#endif
