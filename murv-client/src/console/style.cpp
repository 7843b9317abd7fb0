#include "murv-client/src/console/style.hpp"

namespace murv::client::style {

std::string strip_csi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      // Parameter and intermediate bytes run from 0x20 to 0x3F; the final byte is 0x40..0x7E.
      while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 && static_cast<unsigned char>(text[j]) <= 0x3F) ++j;
      if (j < text.size()) {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace murv::client::style
