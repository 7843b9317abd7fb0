#include "murv/src/frame/text_fields.hpp"

#include "murv-revision/src/interface/record/field_access.hpp"

namespace murv::api {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it is not one.
std::size_t valid_sequence(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  std::uint32_t cp = lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  bool overlong = (length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  return length;
}

}  // namespace

revision::interface::MurvCString display_to_murv_cstring(std::string_view os_text) {
  std::string printable;
  printable.reserve(os_text.size());
  while (!os_text.empty()) {
    std::size_t length = valid_sequence(os_text);
    if (length == 0) {
      printable += "\xEF\xBF\xBD";
      length = 1;
    } else {
      printable.append(os_text.substr(0, length));
    }
    os_text.remove_prefix(length);
  }
  return revision::interface::detail::make_text(printable);
}

TextListOrAll text_list_or_all(const revision::interface::MurvArray<revision::interface::MurvCString>& list) {
  std::vector<std::string> texts;
  for (std::uint64_t i = 0; list.ptr && i < list.len; ++i) {
    std::string_view text = revision::interface::detail::text_view(list.ptr[i]);
    if (text == "*") return AllTexts{};
    texts.emplace_back(text);
  }
  return texts;
}

}  // namespace murv::api
