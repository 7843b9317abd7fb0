#pragma once
// Repository URLs: "scheme://host[:port]/name", "host[:port]/name" (read as murvs),
// or, where the caller allows it, a bare local name.

#include <string>
#include <string_view>

#include "murv-error-set/src/error_set.hpp"

namespace murv::revision {

struct RepositoryUrl {
  std::string remote;  // scheme://host[:port]; empty for a local name
  std::string name;    // the path without surrounding "/", percent-encoding kept
  friend bool operator==(const RepositoryUrl&, const RepositoryUrl&) = default;
};

error_set::Result<RepositoryUrl, error_set::RepositoryError> parse_repository_url(std::string_view text,
                                                                                  bool bare_names_allowed);

}  // namespace murv::revision
