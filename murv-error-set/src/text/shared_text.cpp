#include "murv-error-set/src/text/shared_text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace murv::error_set {

struct SharedText::Block {
  std::atomic<std::uint32_t> count;
  std::size_t size;
  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
};

SharedText SharedText::copy_of(std::string_view text) {
  // One block: the count, the length, then the bytes.
  void* raw = ::operator new(sizeof(Block) + text.size());
  auto* block = new (raw) Block{{1}, text.size()};
  if (!text.empty()) std::memcpy(block->data(), text.data(), text.size());
  SharedText out;
  out.block_ = block;
  return out;
}

SharedText::SharedText(const SharedText& other) noexcept : block_(other.block_) {
  if (block_) block_->count.fetch_add(1, std::memory_order_relaxed);
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  if (this != &other) {
    SharedText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    release();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

std::string_view SharedText::view() const noexcept {
  if (!block_) return {};
  return {block_->data(), block_->size};
}

std::uint32_t SharedText::use_count() const noexcept {
  return block_ ? block_->count.load(std::memory_order_relaxed) : 0;
}

void SharedText::release() noexcept {
  if (!block_) return;
  if (block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

}  // namespace murv::error_set
