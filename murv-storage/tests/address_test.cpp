#include <gtest/gtest.h>

#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/fragment.hpp"

namespace murv::storage {
namespace {

Address sample_address() {
  Address address;
  for (std::size_t i = 0; i < address.hash.size(); ++i) address.hash[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t i = 0; i < address.context.size(); ++i) address.context[i] = static_cast<std::uint8_t>(0xF0 + i);
  return address;
}

TEST(Address, TextFormRoundTrips) {
  Address address = sample_address();
  std::string text = address_text(address);
  EXPECT_EQ(text,
            "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da-"
            "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(parse_address_text(text), address);

  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(parse_address_text(upper), address);
}

TEST(Address, HashAloneMeansZeroContext) {
  Address address = sample_address();
  auto parsed = parse_address_text(address_text(address).substr(0, 64));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hash, address.hash);
  EXPECT_TRUE(is_zero(parsed->context));
}

TEST(Address, MalformedTextsDoNotParse) {
  std::string good = address_text(sample_address());
  const std::string bad[] = {
      "",
      good.substr(0, 63),                        // 63-digit hash
      good.substr(0, 64) + "-",                  // empty context after the separator
      good.substr(0, 96),                        // 31-digit context
      good + "0",                                // 33-digit context
      good.substr(0, 64) + "+" + good.substr(65),  // wrong separator
      "g" + good.substr(1),                      // not a hex digit
      good.substr(0, 64) + "0",                  // 65-digit hash
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_address_text(text));
    auto parsed = parse_address(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "Invalid address");
  }
  EXPECT_TRUE(parse_address(good));
}

TEST(FragmentHeader, BinaryFormIsLittleEndian) {
  Fragment header{0x00030009, 0x00040000, 0x0000000A'00000001};
  auto bytes = encode_fragment(header);
  const std::array<std::uint8_t, 16> expected{0x09, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00,
                                              0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(decode_fragment(bytes), header);
}

}  // namespace
}  // namespace murv::storage
