#pragma once

// A JSON value held in memory until the reader that can read it is known.
// Objects keep every member in order, repeated keys included; keys are values
// so that records may also be read from trees with byte or index keys.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace murv::revision::json {

struct Value {
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, Text, Bytes, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string text;  // Text and Bytes
  std::vector<Value> items;
  std::vector<std::pair<Value, Value>> members;
};

}  // namespace murv::revision::json
