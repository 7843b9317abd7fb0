#pragma once

#include <cstddef>

// The operating system's general heap, standing in for the Windows process heap.
// Blocks carry the heap's own alignment (16 bytes); larger alignments are the
// caller's business.
namespace murv::base::platform {

void* process_heap_allocate(std::size_t size) noexcept;
void* process_heap_allocate_zeroed(std::size_t size) noexcept;
void* process_heap_reallocate(void* address, std::size_t size) noexcept;
void process_heap_release(void* address) noexcept;

}  // namespace murv::base::platform
