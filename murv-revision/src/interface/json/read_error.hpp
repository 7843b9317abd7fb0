#pragma once

#include <cstdint>
#include <string>

namespace murv::revision::json {

// A reading failure: the message and where the reader stood. Lines count from
// 1; the column is the number of bytes consumed on that line.
struct ReadError {
  std::string message;
  std::uint64_t line = 1;
  std::uint64_t column = 0;

  // The message followed by " at line L column C".
  std::string text() const;
};

}  // namespace murv::revision::json
