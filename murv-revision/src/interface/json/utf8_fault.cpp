#include "murv-revision/src/interface/json/utf8_fault.hpp"

#include <fmt/format.h>

namespace murv::revision::json {
namespace {

// Length of the maximal valid prefix of a sequence starting at `at`, the way
// the decoder counts bad bytes: the lead byte plus every continuation byte that
// still fitted the allowed ranges.
struct SequenceCheck {
  std::size_t good = 0;   // bytes that fitted
  std::size_t needed = 0; // bytes the lead byte asks for
};

SequenceCheck check_sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  unsigned char low = 0x80, high = 0xBF;
  std::size_t needed;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1};
  }
  std::size_t good = 1;
  for (std::size_t k = 1; k < needed; ++k) {
    if (at + k >= text.size()) return {good, needed};
    const unsigned char next = byte(at + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {good, needed};
    ++good;
  }
  return {good, needed};
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const SequenceCheck check = check_sequence(text, at);
    if (check.good == check.needed) {
      at += check.needed;
      continue;
    }
    if (check.good == 0) return Utf8Fault{at, 1};
    if (at + check.good >= text.size()) return Utf8Fault{at, std::nullopt};
    return Utf8Fault{at, check.good};
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault) {
  if (!fault.length) return fmt::format("incomplete utf-8 byte sequence from index {}", fault.index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *fault.length, fault.index);
}

}  // namespace murv::revision::json
