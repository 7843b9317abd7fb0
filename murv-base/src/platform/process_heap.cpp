#include "murv-base/src/platform/process_heap.hpp"

#include <dlfcn.h>

#include <cstdlib>

#include "murv-base/src/allocator/sanitizer_heap.hpp"

namespace murv::base::platform {

namespace {

struct HeapCalls {
  void* (*allocate)(std::size_t);
  void* (*allocate_zeroed)(std::size_t, std::size_t);
  void* (*reallocate)(void*, std::size_t);
  void (*release)(void*);
};

// Debian's mimalloc library replaces malloc, and even glibc's __libc_* entry
// points, for the whole process once it is linked. glibc's own heap is still
// there: look its functions up in libc itself. Under a sanitizer that owns the
// heap its malloc is used, so it keeps seeing these blocks.
HeapCalls load_heap_calls() {
  HeapCalls calls{std::malloc, std::calloc, std::realloc, std::free};
#if !defined(MURV_SANITIZER_OWNS_HEAP)
  if (void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD)) {
    auto allocate = reinterpret_cast<void* (*)(std::size_t)>(::dlsym(libc, "malloc"));
    auto allocate_zeroed = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(::dlsym(libc, "calloc"));
    auto reallocate = reinterpret_cast<void* (*)(void*, std::size_t)>(::dlsym(libc, "realloc"));
    auto release = reinterpret_cast<void (*)(void*)>(::dlsym(libc, "free"));
    if (allocate && allocate_zeroed && reallocate && release) {
      calls = {allocate, allocate_zeroed, reallocate, release};
    }
    ::dlclose(libc);
  }
#endif
  return calls;
}

const HeapCalls& heap() {
  static const HeapCalls calls = load_heap_calls();
  return calls;
}

}  // namespace

void* process_heap_allocate(std::size_t size) noexcept { return heap().allocate(size); }

void* process_heap_allocate_zeroed(std::size_t size) noexcept { return heap().allocate_zeroed(1, size); }

void* process_heap_reallocate(void* address, std::size_t size) noexcept { return heap().reallocate(address, size); }

void process_heap_release(void* address) noexcept { heap().release(address); }

}  // namespace murv::base::platform
