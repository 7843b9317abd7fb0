#include <gtest/gtest.h>

#include <string>

#include "murv-revision/src/interface/json/reader.hpp"
#include "murv-revision/src/interface/json/utf8_fault.hpp"
#include "murv-revision/src/interface/json/value.hpp"
#include "murv-revision/src/interface/json/writer.hpp"

namespace murv::revision::json {
namespace {

// Reads a whole document by skipping it, the path taken by unknown keys.
std::string skip_document(std::string_view input) {
  Reader reader(input);
  if (auto skipped = reader.skip_value(); !skipped) return skipped.error().text();
  if (auto done = reader.finish(); !done) return done.error().text();
  return "ok";
}

// Reads a whole document into a tree, the path taken by buffered data.
std::string buffer_document(std::string_view input) {
  Reader reader(input);
  if (auto value = reader.read_buffered(); !value) return value.error().text();
  if (auto done = reader.finish(); !done) return done.error().text();
  return "ok";
}

struct SyntaxCase {
  std::string input;
  std::string expected;
};

TEST(JsonReader, SyntaxErrorsCarryTheirTextAndPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[\n1,\n  ?]", "expected value at line 3 column 3"},
      {"\"\\x\"", "invalid escape in string at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape in string at line 1 column 6"},
      {"\"\\udc00\"", "lone surrogate in string at line 1 column 7"},
      {"\"\\ud800x\"", "lone surrogate in string at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone surrogate in string at line 1 column 13"},
      {"\"a\tb\"", "control character in string at line 1 column 3"},
      {"\"a\xff\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "invalid literal at line 1 column 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip_document(c.input), c.expected) << c.input;
    EXPECT_EQ(buffer_document(c.input), c.expected) << c.input;
  }
}

TEST(JsonReader, AcceptsWellFormedDocuments) {
  const std::string documents[] = {
      "null", " true ", "false", "0", "-0", "18446744073709551616", "-9223372036854775809", "1.5e-3", "1e-400",
      "\"\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "\"h\xc3\xa9\"", "[]", "{}",
      "{\"a\":[1,{\"b\":null}],\"a\":2}", "\r\n\t[ 1 , 2 ]\n",
  };
  for (const auto& d : documents) {
    EXPECT_EQ(skip_document(d), "ok") << d;
    EXPECT_EQ(buffer_document(d), "ok") << d;
  }
}

TEST(JsonReader, NumbersAreClassifiedByRange) {
  struct Case {
    std::string input;
    Number::Kind kind;
    std::string description;
  };
  const Case cases[] = {
      {"0", Number::Kind::Unsigned, "integer `0`"},
      {"-0", Number::Kind::Unsigned, "integer `0`"},
      {"18446744073709551615", Number::Kind::Unsigned, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Kind::Float, "floating point `1.8446744073709552e+19`"},
      {"-9223372036854775808", Number::Kind::Signed, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Kind::Float, "floating point `-9.223372036854776e+18`"},
      {"1.0", Number::Kind::Float, "floating point `1.0`"},
      {"1.5", Number::Kind::Float, "floating point `1.5`"},
      {"1e2", Number::Kind::Float, "floating point `100.0`"},
  };
  for (const auto& c : cases) {
    Reader reader(c.input);
    auto number = reader.read_number();
    ASSERT_TRUE(number) << c.input;
    EXPECT_EQ(number->kind, c.kind) << c.input;
    EXPECT_EQ(describe_number(*number), c.description) << c.input;
  }
}

TEST(JsonReader, TypedReadsNameWhatTheyFound) {
  struct Case {
    std::string input;
    std::string expected;
  };
  auto read_u8 = [](std::string_view input) -> std::string {
    Reader reader(input);
    auto value = reader.read_unsigned(255, "u8");
    return value ? std::to_string(*value) : value.error().text();
  };
  const Case u8_cases[] = {
      {"255", "255"},
      {"256", "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u8 at line 1 column 4"},
      {"null", "invalid type: null, expected u8 at line 1 column 4"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected u8 at line 1 column 6"},
      {"[1]", "invalid type: sequence, expected u8 at line 1 column 3"},
      {"{}", "invalid type: map, expected u8 at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& c : u8_cases) EXPECT_EQ(read_u8(c.input), c.expected) << c.input;

  auto read_i32 = [](std::string_view input) -> std::string {
    Reader reader(input);
    auto value = reader.read_signed(INT32_MIN, INT32_MAX, "i32");
    return value ? std::to_string(*value) : value.error().text();
  };
  const Case i32_cases[] = {
      {"-2147483648", "-2147483648"},
      {"2147483647", "2147483647"},
      {"2147483648", "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
      {"-2147483649", "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
  };
  for (const auto& c : i32_cases) EXPECT_EQ(read_i32(c.input), c.expected) << c.input;
}

TEST(JsonReader, NestingBudgetStopsAtTheHundredTwentyEighthLevel) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(buffer_document(nested(127)), "ok");
  EXPECT_EQ(buffer_document(nested(128)), "recursion limit exceeded at line 1 column 127");
  // Skipped values are not counted and are skipped without recursion.
  EXPECT_EQ(skip_document(nested(100000)), "ok");
  EXPECT_EQ(skip_document(std::string(100000, '[')), "EOF while parsing a list at line 1 column 100000");
}

TEST(JsonReader, BufferedTreeKeepsOrderAndRepeatedKeys) {
  Reader reader("{\"b\":1,\"a\":[true,-2,2.5,\"x\\n\"],\"b\":null}");
  auto value = reader.read_buffered();
  ASSERT_TRUE(value);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first.text, "b");
  EXPECT_EQ(value->members[2].first.text, "b");
  EXPECT_EQ(value->members[2].second.kind, Value::Kind::Null);
  const Value& list = value->members[1].second;
  ASSERT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[0].kind, Value::Kind::Bool);
  EXPECT_EQ(list.items[1].kind, Value::Kind::I64);
  EXPECT_EQ(list.items[1].i, -2);
  EXPECT_EQ(list.items[2].kind, Value::Kind::F64);
  EXPECT_EQ(list.items[3].text, "x\n");
}

TEST(JsonReader, StringsAreBorrowedUnlessEscaped) {
  const std::string input = "[\"plain\",\"a\\u0000b\"]";
  Reader reader(input);
  ASSERT_TRUE(reader.begin_array());
  bool first = true;
  std::string scratch;
  ASSERT_TRUE(*reader.next_element(first));
  auto plain = reader.read_string(scratch);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data(), input.data() + 2);
  ASSERT_TRUE(*reader.next_element(first));
  auto escaped = reader.read_string(scratch);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, std::string_view("a\0b", 3));
  EXPECT_FALSE(*reader.next_element(first));
  EXPECT_TRUE(reader.finish());
}

TEST(JsonReader, FixedArraysAndSingleMemberObjectsEndWhereTheyMust) {
  struct Case {
    std::string input;
    std::string expected;
  };
  auto read_pair = [](std::string_view input) -> std::string {
    Reader reader(input);
    if (auto begun = reader.begin_array(); !begun) return begun.error().text();
    bool first = true;
    for (int k = 0; k < 2; ++k) {
      auto more = reader.next_element(first);
      if (!more) return more.error().text();
      if (!*more) return "short";
      if (auto skipped = reader.skip_value(); !skipped) return skipped.error().text();
    }
    if (auto ended = reader.end_fixed_array(); !ended) return ended.error().text();
    return "ok";
  };
  const Case cases[] = {
      {"[1,2]", "ok"},
      {"[1]", "short"},
      {"[1,2,3]", "trailing characters at line 1 column 5"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pair(c.input), c.expected) << c.input;
}

TEST(JsonWriter, WritesCompactEscapedOutput) {
  std::string out;
  Writer writer(out);
  writer.begin_object();
  writer.key("text");
  ASSERT_TRUE(writer.string(std::string_view("q\"b\\/\b\f\n\r\t\x01\x7f\xc3\xa9", 14)));
  writer.key("n");
  writer.signed_number(-1);
  writer.key("list");
  writer.begin_array();
  writer.unsigned_number(18446744073709551615ull);
  writer.boolean(true);
  writer.null();
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  const std::uint8_t id[] = {0x00, 0x01, 0xff};
  writer.key("id");
  writer.hex_string(id, 3);
  writer.end_object();
  EXPECT_EQ(out,
            "{\"text\":\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\x7f\xc3\xa9\",\"n\":-1,"
            "\"list\":[18446744073709551615,true,null,{}],\"id\":\"0001ff\"}");
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    Writer writer(out);
    auto written = writer.string(c.text);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.expected);
    EXPECT_EQ(out, "[");
  }
}

TEST(JsonWriter, WrittenStringsReadBackEqual) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  std::string out;
  Writer writer(out);
  ASSERT_TRUE(writer.string(all));
  Reader reader(out);
  std::string scratch;
  auto read = reader.read_string(scratch);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, all);
}

}  // namespace
}  // namespace murv::revision::json
