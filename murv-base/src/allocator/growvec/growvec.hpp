#pragma once

// GrowVec: a vector of fixed-size plain records kept in fixed-size chunks.
//
// Items never move once stored: growing appends a chunk taken from the chunk
// allocator, and the vector keeps only the list of chunk pointers. The stores'
// large tables live here, and go to and come from bucket files chunk by chunk
// through the byte views below.
//
// A GrowVec has no lock; one task uses it at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "murv-base/src/allocator/allocator.hpp"
#include "murv-base/src/allocator/fatal.hpp"
#include "murv-base/src/allocator/growvec/byte_ranges.hpp"
#include "murv-base/src/platform/io_error.hpp"

namespace murv::base {

inline constexpr const char* kFillWholeBuffer = "failed to fill whole buffer";

// "Unable to allocate memory for heap boxed item"
[[noreturn]] void fatal_chunk_allocation_failure();

// "insertion index (is {}) should be <= len (is {})"
[[noreturn]] void fatal_insertion_index(std::size_t index, std::size_t len);

template <typename T, std::size_t N>
class GrowVec {
  static_assert(std::is_trivially_copyable_v<T>, "GrowVec items are copied bytewise");
  static_assert(N > 0);

 public:
  using value_type = T;
  static constexpr std::size_t kChunkItems = N;
  static constexpr std::size_t kChunkBytes = N * sizeof(T);

  GrowVec() = default;
  GrowVec(GrowVec&& other) noexcept
      : chunks_(std::move(other.chunks_)), last_len_(std::exchange(other.last_len_, 0)) {
    other.chunks_.clear();
  }
  GrowVec& operator=(GrowVec&& other) noexcept {
    if (this != &other) {
      release_chunks();
      chunks_ = std::move(other.chunks_);
      other.chunks_.clear();
      last_len_ = std::exchange(other.last_len_, 0);
    }
    return *this;
  }
  GrowVec(const GrowVec&) = delete;
  GrowVec& operator=(const GrowVec&) = delete;
  ~GrowVec() { release_chunks(); }

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    Iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_][slot_]; }
    pointer operator->() const { return &**this; }
    Iterator& operator++() {
      --left_;
      if (++slot_ == N) {
        slot_ = 0;
        ++chunk_;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.left_ == b.left_; }

    // Walks `left` items from the start of `chunks`.
    Iterator(const std::vector<T*>* chunks, std::size_t left) : chunks_(chunks), left_(left) {}

   private:

    const std::vector<T*>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t slot_ = 0;
    std::size_t left_ = 0;
  };

  struct Items {
    Iterator first;
    Iterator last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };

  friend std::size_t growvec_len(const GrowVec& v) {
    return v.chunks_.empty() ? 0 : (v.chunks_.size() - 1) * N + v.last_len_;
  }

  template <typename V>
  friend V growvec_with_len(std::size_t n);
  template <typename V>
  friend std::expected<V, IoError> growvec_read_from(std::span<const std::byte>& cursor, std::size_t n);

  friend void growvec_push(GrowVec& v, const T& item) {
    if (v.chunks_.empty() || v.last_len_ == N) {
      v.chunks_.push_back(make_chunk(true));
      v.last_len_ = 0;
    }
    v.chunks_.back()[v.last_len_++] = item;
  }

  // Puts item at index; later items move up by one. index == length pushes.
  friend void growvec_insert(GrowVec& v, std::size_t index, const T& item) {
    std::size_t len = growvec_len(v);
    if (index > len) fatal_insertion_index(index, len);
    growvec_push(v, item);
    if (index == len) return;
    std::size_t c = index / N;
    std::size_t s = index % N;
    T* chunk = v.chunks_[c];
    T carried = chunk[N - 1];
    std::memmove(static_cast<void*>(chunk + s + 1), chunk + s, (N - 1 - s) * sizeof(T));
    chunk[s] = item;
    // Later chunks shift whole; the value carried out of the last one is the
    // copy growvec_push stored, now superseded.
    for (std::size_t d = c + 1; d < v.chunks_.size(); ++d) {
      T* later = v.chunks_[d];
      T next = later[N - 1];
      std::memmove(static_cast<void*>(later + 1), later, (N - 1) * sizeof(T));
      later[0] = carried;
      carried = next;
    }
  }

  friend const T& growvec_get(const GrowVec& v, std::size_t i) {
    check_index(v, i);
    return v.chunks_[i / N][i % N];
  }

  friend T& growvec_get_mut(GrowVec& v, std::size_t i) {
    check_index(v, i);
    return v.chunks_[i / N][i % N];
  }

  friend Items growvec_iter(const GrowVec& v) {
    return {Iterator(&v.chunks_, growvec_len(v)), Iterator(&v.chunks_, 0)};
  }

  friend std::vector<T> growvec_to_vec(const GrowVec& v) {
    std::vector<T> out;
    std::size_t len = growvec_len(v);
    if (len == 0) return out;
    out.resize(len);
    for (std::size_t c = 0; c < v.chunks_.size(); ++c) {
      std::size_t count = c + 1 == v.chunks_.size() ? v.last_len_ : N;
      std::memcpy(static_cast<void*>(out.data() + c * N), v.chunks_[c], count * sizeof(T));
    }
    return out;
  }

  // One range per chunk, in chunk order: whole chunks, then the used part of the last.
  friend ByteRanges growvec_chunk_bytes(const GrowVec& v) {
    ByteRanges ranges;
    ranges.reserve(v.chunks_.size());
    for (std::size_t c = 0; c < v.chunks_.size(); ++c) {
      std::size_t count = c + 1 == v.chunks_.size() ? v.last_len_ : N;
      ranges.emplace_back(reinterpret_cast<const std::byte*>(v.chunks_[c]), count * sizeof(T));
    }
    return ranges;
  }

  friend std::vector<std::span<std::byte>> growvec_chunk_bytes_mut(GrowVec& v) {
    std::vector<std::span<std::byte>> ranges;
    ranges.reserve(v.chunks_.size());
    for (std::size_t c = 0; c < v.chunks_.size(); ++c) {
      std::size_t count = c + 1 == v.chunks_.size() ? v.last_len_ : N;
      ranges.emplace_back(reinterpret_cast<std::byte*>(v.chunks_[c]), count * sizeof(T));
    }
    return ranges;
  }

 private:
  static T* make_chunk(bool zeroed) {
    Allocator& allocator = select_chunk_allocator();
    void* block = zeroed ? allocator.allocate_zeroed(alignof(T), kChunkBytes)
                         : allocator.allocate(alignof(T), kChunkBytes);
    if (block == nullptr) fatal_chunk_allocation_failure();
    return static_cast<T*>(block);
  }

  static void check_index(const GrowVec& v, std::size_t i) {
    std::size_t len = growvec_len(v);
    if (i >= len) fatal_out_of_bounds(i, len);
  }


  void release_chunks() noexcept {
    if (chunks_.empty()) return;
    Allocator& allocator = select_chunk_allocator();
    for (T* chunk : chunks_) allocator.release(chunk, alignof(T), kChunkBytes);
    chunks_.clear();
    last_len_ = 0;
  }

  std::vector<T*> chunks_;
  std::uint64_t last_len_ = 0;
};

// A vector of n items: full chunks are taken without zeroing, as the caller
// (a bucket load) fills them completely before reading; the last, partly used
// chunk is zeroed. n == 0 makes no chunk.
// Usage: auto order = growvec_with_len<GrowVec<std::uint32_t, 256>>(count);
template <typename V>
V growvec_with_len(std::size_t n) {
  constexpr std::size_t kN = V::kChunkItems;
  V v;
  v.chunks_.reserve((n + kN - 1) / kN);
  while (n >= kN) {
    v.chunks_.push_back(V::make_chunk(false));
    v.last_len_ = kN;
    n -= kN;
  }
  if (n > 0) {
    v.chunks_.push_back(V::make_chunk(true));
    v.last_len_ = n;
  }
  return v;
}

// A vector of n items copied from the cursor, which advances by n items' bytes.
// Input shorter than that fails with "failed to fill whole buffer" (unexpected
// end of data): the cursor is then consumed to its end and no chunk survives.
template <typename V>
std::expected<V, IoError> growvec_read_from(std::span<const std::byte>& cursor, std::size_t n) {
  using T = typename V::value_type;
  constexpr std::size_t kN = V::kChunkItems;
  V v;
  v.chunks_.reserve((n + kN - 1) / kN);
  auto take = [&](std::size_t items, bool zeroed) -> bool {
    T* chunk = V::make_chunk(zeroed);
    std::size_t bytes = items * sizeof(T);
    if (cursor.size() < bytes) {
      // Nothing goes into a chunk that cannot be filled completely.
      select_chunk_allocator().release(chunk, alignof(T), V::kChunkBytes);
      return false;
    }
    std::memcpy(static_cast<void*>(chunk), cursor.data(), bytes);
    cursor = cursor.subspan(bytes);
    v.chunks_.push_back(chunk);
    v.last_len_ = items;
    return true;
  };
  bool filled = true;
  for (std::size_t left = n; filled && left > 0;) {
    std::size_t items = left >= kN ? kN : left;
    filled = take(items, items < kN);
    left -= items;
  }
  if (!filled) {
    cursor = cursor.subspan(cursor.size());
    return std::unexpected(IoError::unexpected_eof(kFillWholeBuffer));
  }
  return v;
}

// The bytes still to fill in a chain of fill views (an order table's, then its
// records'): what one read has to deliver.
std::size_t growvec_bytes_left(const FillChain& chain);

}  // namespace murv::base
