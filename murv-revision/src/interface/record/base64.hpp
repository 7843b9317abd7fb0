#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding) for binary metadata
// payloads. Decoding accepts exactly what encoding writes.

#include <expected>
#include <string>
#include <string_view>

namespace murv::revision::interface {

std::string base64_encode(std::string_view bytes);
// Errors: "Invalid symbol S, offset O.", "Invalid input length: N",
// "Invalid last symbol S, offset O.", "Invalid padding".
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace murv::revision::interface
