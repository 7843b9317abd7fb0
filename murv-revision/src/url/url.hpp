#pragma once
// A small URL parser that follows the WHATWG URL Standard for absolute URLs of the
// shape scheme://[user[:password]@]host[:port][/path][?query][#fragment], which is
// all that remotes use. Hosts of non-special schemes are opaque and keep their case;
// hosts of special schemes are lower-cased ASCII (no international domain names).
// The path is percent-encoded and its dot segments are resolved as the standard says.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace murv::revision {

struct Url {
  std::string scheme;  // lower case
  std::string username;
  std::string password;
  std::optional<std::string> host;  // none when the URL has no authority
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;                   // serialised, starting with "/" when there is a host
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// The error text names what was wrong, as the standard's validation errors do.
std::expected<Url, std::string> parse_url(std::string_view input);

}  // namespace murv::revision
