#include "murv-revision/src/interface/record/base64.hpp"

#include <fmt/format.h>

namespace murv::revision::interface {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[k]) << 16) | (static_cast<unsigned char>(bytes[k + 1]) << 8) |
                       static_cast<unsigned char>(bytes[k + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - k;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[k]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[k + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Symbols before the padding.
  std::size_t symbols = text.size();
  while (symbols > 0 && text[symbols - 1] == '=' && text.size() - symbols < 2) --symbols;
  for (std::size_t k = 0; k < symbols; ++k) {
    if (symbol_value(static_cast<unsigned char>(text[k])) < 0) {
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[k]), k));
    }
  }
  if (symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid padding"));
  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  unsigned accumulator = 0;
  int bits = 0;
  for (std::size_t k = 0; k < symbols; ++k) {
    accumulator = (accumulator << 6) | static_cast<unsigned>(symbol_value(static_cast<unsigned char>(text[k])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  // The unused low bits of the last symbol must be zero.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) {
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
  }
  return out;
}

}  // namespace murv::revision::interface
