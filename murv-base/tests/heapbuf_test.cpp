#include "murv-base/src/allocator/heapbuf/heapbuf.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "murv-base/src/allocator/allocator.hpp"

namespace murv::base {
namespace {

// Records every call so a test can see which allocator served a buffer.
class RecordingAllocator final : public Allocator {
 public:
  struct Call {
    char op;
    void* address;
    std::size_t alignment;
    std::size_t size;
  };

  void* allocate(std::size_t alignment, std::size_t size) noexcept override {
    void* address = builtin_allocator().allocate(alignment, size);
    calls.push_back({'a', address, alignment, size});
    return address;
  }
  void release(void* address, std::size_t alignment, std::size_t size) noexcept override {
    calls.push_back({'r', address, alignment, size});
    builtin_allocator().release(address, alignment, size);
  }
  void* allocate_zeroed(std::size_t, std::size_t) noexcept override { return nullptr; }
  void* reallocate(void*, std::size_t, std::size_t, std::size_t) noexcept override { return nullptr; }

  std::vector<Call> calls;
};

void fill(HeapBuf& buffer, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(buffer.data() + buffer.len(), text, n);
  buffer.set_len(buffer.len() + n);
}

std::string text_of(const HeapBuf& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.bytes().data()), buffer.bytes().size());
}

TEST(HeapBuf, GrowingKeepsTheBytesAndReturnsOldBlocksToTheSameAllocator) {
  RecordingAllocator recorder;
  {
    HeapBuf buffer(&recorder);
    heapbuf_set_capacity(buffer, 4);  // empty: nothing copied, nothing released
    ASSERT_EQ(recorder.calls.size(), 1u);
    fill(buffer, "abcd");
    void* first = buffer.data();
    heapbuf_set_capacity(buffer, 16);
    fill(buffer, "efgh");
    EXPECT_EQ(text_of(buffer), "abcdefgh");
    EXPECT_EQ(buffer.capacity(), 16u);
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[1].op, 'a');
    EXPECT_EQ(recorder.calls[1].size, 16u);
    EXPECT_EQ(recorder.calls[2].op, 'r');
    EXPECT_EQ(recorder.calls[2].address, first);
    EXPECT_EQ(recorder.calls[2].size, 4u);
    EXPECT_EQ(recorder.calls[2].alignment, 1u);
  }
  // Dropping releases the last block with its capacity.
  ASSERT_EQ(recorder.calls.size(), 4u);
  EXPECT_EQ(recorder.calls[3].op, 'r');
  EXPECT_EQ(recorder.calls[3].size, 16u);
}

TEST(HeapBuf, FreeingIsHarmlessWhenEmptyOrRepeated) {
  RecordingAllocator recorder;
  HeapBuf buffer(&recorder);
  free_heapbuf(buffer);
  EXPECT_TRUE(recorder.calls.empty());
  heapbuf_set_capacity(buffer, 8);
  free_heapbuf(buffer);
  free_heapbuf(buffer);
  EXPECT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(buffer.capacity(), 0u);
  EXPECT_TRUE(buffer.bytes().empty());
}

TEST(HeapBuf, MovedBufferKeepsItsAllocator) {
  RecordingAllocator recorder;
  HeapBuf target;
  {
    HeapBuf source(&recorder);
    heapbuf_set_capacity(source, 8);
    target = std::move(source);
  }
  EXPECT_EQ(recorder.calls.size(), 1u);  // the moved-from buffer released nothing
  EXPECT_EQ(target.allocator(), &recorder);
  free_heapbuf(target);
  EXPECT_EQ(recorder.calls.back().op, 'r');
}

TEST(HeapBuf, NodeNameBufferReturnsToTheNameHeapFromAnotherThread) {
  Allocator* slot = select_name_allocator();
  HeapBuf buffer = new_node_name_heapbuf();
  EXPECT_EQ(buffer.allocator(), slot);
  if (slot == nullptr) GTEST_SKIP() << "MURV_ALLOCATOR selects the system heap: names use the dispatcher";
  HeapUsage before = name_heap_usage();
  heapbuf_set_capacity(buffer, 100);
  EXPECT_EQ(name_heap_usage().bytes - before.bytes, 100);
  std::thread([moved = std::move(buffer)]() mutable { free_heapbuf(moved); }).join();
  EXPECT_EQ(name_heap_usage().bytes, before.bytes);
  EXPECT_EQ(name_heap_usage().blocks, before.blocks);
}

TEST(HeapBuf, WithoutAllocatorTheDispatcherServesIt) {
  HeapUsage before = name_heap_usage();
  HeapBuf buffer;
  heapbuf_set_capacity(buffer, 64);
  EXPECT_EQ(buffer.allocator(), nullptr);
  EXPECT_EQ(name_heap_usage().bytes, before.bytes);
}

TEST(HeapBufDeath, CapacityBeyondTheLayoutLimitStops) {
  HeapBuf buffer;
  EXPECT_DEATH(heapbuf_set_capacity(buffer, kHeapBufMaxCapacity + 1), "node name buffer capacity overflows a layout");
}

TEST(HeapBufDeath, LengthBeyondCapacityStops) {
  HeapBuf buffer;
  heapbuf_set_capacity(buffer, 4);
  EXPECT_DEATH(buffer.set_len(5), "index out of bounds");
}

}  // namespace
}  // namespace murv::base
