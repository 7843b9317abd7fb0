#include "murv-revision/src/url/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

namespace murv::revision {

namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string strip_input(std::string_view input) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

bool in_path_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
         c == '{' || c == '}';
}

bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

template <typename InSet>
std::string percent_encode(std::string_view text, InSet in_set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_set(byte)) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>': case '?':
    case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

std::expected<std::string, std::string> parse_ipv6(std::string_view inside) {
  if (inside.empty()) return std::unexpected("invalid IPv6 address");
  std::string out;
  for (char c : inside) {
    const char lower = ascii_lower(c);
    if (!(is_ascii_digit(lower) || (lower >= 'a' && lower <= 'f') || lower == ':' || lower == '.')) {
      return std::unexpected("invalid IPv6 address");
    }
    out += lower;
  }
  return "[" + out + "]";
}

std::expected<std::string, std::string> parse_host(std::string_view text, bool special) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::unexpected("invalid IPv6 address");
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  if (!special) {
    // An opaque host keeps its case; only C0 controls and non-ASCII are encoded.
    for (char c : text) {
      if (is_forbidden_host_code_point(c)) return std::unexpected(fmt::format("invalid host character {:?}", c));
    }
    return percent_encode(text, in_c0_control_set);
  }
  if (text.empty()) return std::unexpected("empty host");
  std::string host;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected("international domain names are not supported");
    if (is_forbidden_domain_code_point(c)) return std::unexpected(fmt::format("invalid domain character {:?}", c));
    host += ascii_lower(c);
  }
  return host;
}

bool is_single_dot(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

bool is_double_dot(std::string_view segment) {
  if (segment.size() == 2) return segment == "..";
  std::string lower;
  for (char c : segment) lower += ascii_lower(c);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Path segments after the authority, with "." and ".." resolved.
std::string parse_path(std::string_view path, bool special) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  if (path.empty()) return special ? "/" : "";
  // The leading "/" is part of the authority's end.
  if (path.front() == '/' || (special && path.front() == '\\')) start = 1;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && !(special && path[end] == '\\')) ++end;
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end >= path.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, in_path_set));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) {
    out += '/';
    out += segment;
  }
  return out;
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view raw) {
  const std::string input = strip_input(raw);
  std::string_view rest(input);
  if (rest.empty() || !is_ascii_alpha(rest.front())) return std::unexpected("relative URL without a base");
  std::size_t colon = 0;
  while (colon < rest.size() && (is_ascii_alpha(rest[colon]) || is_ascii_digit(rest[colon]) || rest[colon] == '+' ||
                                 rest[colon] == '-' || rest[colon] == '.')) {
    ++colon;
  }
  if (colon >= rest.size() || rest[colon] != ':') return std::unexpected("relative URL without a base");
  Url url;
  for (char c : rest.substr(0, colon)) url.scheme += ascii_lower(c);
  rest.remove_prefix(colon + 1);
  const SpecialScheme* special = special_scheme(url.scheme);
  const bool is_special = special != nullptr;

  auto cut = [&](char mark) -> std::optional<std::string> {
    const auto at = rest.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    std::string tail(rest.substr(at + 1));
    rest = rest.substr(0, at);
    return tail;
  };
  if (auto fragment = cut('#')) url.fragment = std::move(*fragment);
  if (auto query = cut('?')) url.query = std::move(*query);

  auto is_slash = [&](char c) { return c == '/' || (is_special && c == '\\'); };
  const bool has_authority = rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
  if (!has_authority) {
    if (is_special) return std::unexpected("special scheme without an authority");
    url.path = rest.starts_with('/') ? parse_path(rest, false) : percent_encode(rest, in_c0_control_set);
    return url;
  }
  rest.remove_prefix(2);
  std::size_t authority_end = 0;
  while (authority_end < rest.size() && !is_slash(rest[authority_end])) ++authority_end;
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto separator = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, separator), in_userinfo_set);
    if (separator != std::string_view::npos) url.password = percent_encode(userinfo.substr(separator + 1), in_userinfo_set);
    if (authority.empty()) return std::unexpected("credentials without a host");
  }

  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host_text = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  if (port_text && host_text.empty()) return std::unexpected("port without a host");
  auto host = parse_host(host_text, is_special);
  if (!host) return std::unexpected(std::move(host).error());
  url.host = std::move(*host);

  if (port_text && !port_text->empty()) {
    std::uint32_t port = 0;
    for (char c : *port_text) {
      if (!is_ascii_digit(c)) return std::unexpected("invalid port number");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return std::unexpected("port out of range");
    }
    if (!special || special->default_port != port) url.port = static_cast<std::uint16_t>(port);
  }
  url.path = parse_path(rest, is_special);
  return url;
}

}  // namespace murv::revision
