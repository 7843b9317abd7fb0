#pragma once

// Plain value types shared by every call record. Records are standard-layout,
// trivially copyable structs; texts and lists are owned blocks taken from the
// C allocator (one block per text of len + 1 bytes, one per non-empty list of
// exactly len elements).

#include <cstdint>

namespace murv::revision::interface {

// UTF-8 bytes followed by NUL. Absent and empty are one value: ptr null, len 0.
struct MurvCString {
  const char* ptr;
  std::uint64_t len;
};

// A list of elements; the empty list is ptr null and len 0.
template <class T>
struct MurvArray {
  T* ptr;
  std::uint64_t len;
};

// Content address: 32-byte hash then 16-byte context.
struct Address {
  std::uint8_t hash[32];
  std::uint8_t context[16];
};

struct HashPair {
  std::uint8_t first[32];
  std::uint8_t second[32];
};

// Borrowed views; a record never frees what they point to.
struct MurvBytes {
  const std::uint8_t* ptr;
  std::uint64_t len;
};
struct MurvBytesMut {
  std::uint8_t* ptr;
  std::uint64_t len;
};

static_assert(sizeof(MurvCString) == 16);
static_assert(sizeof(MurvArray<char>) == 16);
static_assert(sizeof(Address) == 48);

}  // namespace murv::revision::interface
