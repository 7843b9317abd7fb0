#pragma once

// How a failed call reaches the user: a "complete" JSON line with the error object under --json,
// an "[Error]" line on standard error otherwise.

#include <cstdint>
#include <string>

namespace murv::client {

void report_call_failure(std::int32_t code, const std::string& message);

}  // namespace murv::client
