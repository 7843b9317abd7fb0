#include "murv-base/src/types/typed_bytes/murv_bytes_mut.hpp"

#include <fmt/format.h>

namespace murv::base {

std::string debug_text(const MurvBytesMut& bytes, bool multiline) {
  bool supplied = bytes.ptr != nullptr && bytes.len > 0;
  if (multiline) return fmt::format("MurvBytesMut {{\n    supplied: {},\n    len: {},\n}}", supplied, bytes.len);
  return fmt::format("MurvBytesMut {{ supplied: {}, len: {} }}", supplied, bytes.len);
}

}  // namespace murv::base
