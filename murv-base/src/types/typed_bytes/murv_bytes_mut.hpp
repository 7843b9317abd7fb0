#pragma once

#include <cstdint>
#include <string>

namespace murv::base {

// The writable byte buffer of the library's call records: the caller's bytes
// and their length. Its debug form never shows the bytes.
struct MurvBytesMut {
  std::uint8_t* ptr = nullptr;
  std::uint64_t len = 0;
};

// "MurvBytesMut { supplied: true, len: 5 }", or with `multiline` one field a
// line, indented by four blanks and ended by a comma.
std::string debug_text(const MurvBytesMut& bytes, bool multiline = false);

}  // namespace murv::base
