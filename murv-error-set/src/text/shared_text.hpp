#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace murv::error_set {

// An immutable, atomically reference-counted text. Context messages are copied
// into one of these on the failure path only, and then shared by every copy of
// the Location that carries them (errors move between threads).
// A default-constructed SharedText is "absent"; an empty text is present.
class SharedText {
 public:
  SharedText() noexcept = default;
  static SharedText copy_of(std::string_view text);

  SharedText(const SharedText& other) noexcept;
  SharedText(SharedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { release(); }

  bool has_value() const noexcept { return block_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // Absent text reads as empty.
  std::string_view view() const noexcept;
  // Number of holders of the text; 0 when absent.
  std::uint32_t use_count() const noexcept;
  // Identity of the shared block, for tests and diagnostics.
  const void* block() const noexcept { return block_; }

 private:
  struct Block;
  void release() noexcept;
  Block* block_ = nullptr;
};

}  // namespace murv::error_set
