#include <gtest/gtest.h>

#include "murv-revision/src/interface/record/field_access.hpp"
#include "murv/src/frame/text_fields.hpp"

namespace murv::api {
namespace {

namespace ri = revision::interface;

TEST(TextFieldsTest, DisplayFormReplacesOnlyBrokenSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/path", "plain/path"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xe9/x", "caf\xEF\xBF\xBD/x"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"end\xe2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [given, expected] : cases) {
    auto text = display_to_murv_cstring(given);
    EXPECT_EQ(ri::detail::text_view(text), expected);
    ri::detail::free_text(text);
  }
  EXPECT_EQ(display_to_murv_cstring("").ptr, nullptr);
}

TEST(TextFieldsTest, StarMeansEveryKeyAndAnEmptyListMeansNone) {
  auto list_of = [](std::vector<ri::MurvCString>& items) {
    return ri::MurvArray<ri::MurvCString>{items.empty() ? nullptr : items.data(), items.size()};
  };
  std::vector<ri::MurvCString> keys{ri::detail::make_text("a"), ri::MurvCString{}, ri::detail::make_text("b")};
  auto some = text_list_or_all(list_of(keys));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(some));
  EXPECT_EQ(std::get<std::vector<std::string>>(some), (std::vector<std::string>{"a", "", "b"}));
  std::vector<ri::MurvCString> with_star{ri::detail::make_text("a"), ri::detail::make_text("*")};
  EXPECT_TRUE(std::holds_alternative<AllTexts>(text_list_or_all(list_of(with_star))));
  std::vector<ri::MurvCString> starred_word{ri::detail::make_text("**")};
  EXPECT_FALSE(std::holds_alternative<AllTexts>(text_list_or_all(list_of(starred_word))));
  std::vector<ri::MurvCString> none;
  auto empty = text_list_or_all(list_of(none));
  EXPECT_TRUE(std::get<std::vector<std::string>>(empty).empty());
  for (auto* list : {&keys, &with_star, &starred_word}) {
    for (auto& text : *list) ri::detail::free_text(text);
  }
}

}  // namespace
}  // namespace murv::api
