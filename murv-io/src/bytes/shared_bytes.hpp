#pragma once
// Immutable byte buffers whose copies share one reference-counted storage, and
// the owned, uninitialised buffer that reads fill before it becomes one.

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace murv::io {

// A buffer of fixed length whose bytes start uninitialised; reads fill it in
// place and it becomes SharedBytes without a copy.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size)
        : data_(size == 0 ? nullptr : std::make_unique_for_overwrite<std::byte[]>(size)), size_(size) {}

    std::byte* data() { return data_.get(); }
    const std::byte* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::byte> span() { return {data_.get(), size_}; }
    std::span<const std::byte> span() const { return {data_.get(), size_}; }

private:
    friend class SharedBytes;
    std::unique_ptr<std::byte[]> data_;
    std::size_t size_ = 0;
};

class SharedBytes {
public:
    SharedBytes() = default;

    // Takes the storage of the buffer or vector; no byte is copied.
    explicit SharedBytes(ByteBuffer&& buffer)
        : storage_(std::shared_ptr<const std::byte[]>(std::move(buffer.data_))),
          data_(static_cast<const std::byte*>(storage_.get())),
          size_(buffer.size_) {
        buffer.size_ = 0;
    }
    explicit SharedBytes(std::vector<std::byte>&& bytes) {
        auto owned = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
        data_ = owned->data();
        size_ = owned->size();
        storage_ = std::move(owned);
    }
    // Any owner that keeps the viewed bytes alive (a table, a mapped region).
    SharedBytes(std::shared_ptr<const void> owner, std::span<const std::byte> bytes)
        : storage_(std::move(owner)), data_(bytes.data()), size_(bytes.size()) {}

    static SharedBytes copy_from(std::span<const std::byte> bytes) {
        ByteBuffer buffer(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return SharedBytes(std::move(buffer));
    }
    static SharedBytes copy_from(std::string_view text) {
        return copy_from(std::as_bytes(std::span<const char>(text.data(), text.size())));
    }

    const std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const std::byte> span() const { return {data_, size_}; }
    std::string_view as_chars() const { return {reinterpret_cast<const char*>(data_), size_}; }
    const std::byte* begin() const { return data_; }
    const std::byte* end() const { return data_ + size_; }
    std::byte operator[](std::size_t index) const { return data_[index]; }

    // A view of [offset, offset + length) sharing this storage; the range must lie inside.
    SharedBytes slice(std::size_t offset, std::size_t length) const {
        SharedBytes view = *this;
        view.data_ = data_ + offset;
        view.size_ = length;
        return view;
    }

    // Whether both views keep the same storage alive.
    bool shares_storage_with(const SharedBytes& other) const {
        return storage_ != nullptr && !storage_.owner_before(other.storage_) && !other.storage_.owner_before(storage_);
    }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

private:
    std::shared_ptr<const void> storage_;
    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace murv::io
