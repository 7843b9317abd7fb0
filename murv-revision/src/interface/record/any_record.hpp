#pragma once

// One record of a type known only at run time (an event's data, a command's
// arguments): zeroed storage of the record's size, released with it.

#include <cstdlib>
#include <cstring>
#include <utility>

#include "murv-revision/src/interface/record/descriptor.hpp"
#include "murv-revision/src/interface/record/engine.hpp"

namespace murv::revision::interface {

class AnyRecord {
 public:
  AnyRecord() = default;
  explicit AnyRecord(const RecordDesc& desc)
      : desc_(&desc), bytes_(static_cast<unsigned char*>(std::calloc(1, desc.size == 0 ? 1 : desc.size))) {}
  AnyRecord(const AnyRecord&) = delete;
  AnyRecord& operator=(const AnyRecord&) = delete;
  AnyRecord(AnyRecord&& other) noexcept
      : desc_(std::exchange(other.desc_, nullptr)), bytes_(std::exchange(other.bytes_, nullptr)) {}
  AnyRecord& operator=(AnyRecord&& other) noexcept {
    if (this != &other) {
      reset();
      desc_ = std::exchange(other.desc_, nullptr);
      bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
  }
  ~AnyRecord() { reset(); }

  const RecordDesc* desc() const { return desc_; }
  void* get() { return bytes_; }
  const void* get() const { return bytes_; }
  template <class T>
  const T& as() const {
    return *static_cast<const T*>(static_cast<const void*>(bytes_));
  }

 private:
  void reset() {
    if (bytes_ != nullptr) {
      release(*desc_, bytes_);
      std::free(bytes_);
    }
    bytes_ = nullptr;
  }
  const RecordDesc* desc_ = nullptr;
  unsigned char* bytes_ = nullptr;
};

}  // namespace murv::revision::interface
