#pragma once

// Conversions between the texts of the calls' records and the program's own texts.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "murv-revision/src/interface/record/c_types.hpp"

namespace murv::api {

// A path of the operating system as printable text: invalid UTF-8 sequences become U+FFFD; empty
// gives the absent text.
revision::interface::MurvCString display_to_murv_cstring(std::string_view os_text);

struct AllTexts {};
// "*" anywhere in the list means every key; otherwise the keys as given (an empty list: none).
using TextListOrAll = std::variant<AllTexts, std::vector<std::string>>;
TextListOrAll text_list_or_all(const revision::interface::MurvArray<revision::interface::MurvCString>& list);

}  // namespace murv::api
