#include "murv-revision/src/repository/repository_url.hpp"

#include <fmt/format.h>

#include "murv-revision/src/url/url.hpp"

namespace murv::revision {

namespace es = murv::error_set;
using es::RepositoryError;

error_set::Result<RepositoryUrl, RepositoryError> parse_repository_url(std::string_view text, bool bare_names_allowed) {
  std::string absolute;
  if (text.find("://") != std::string_view::npos) {
    absolute = text;
  } else if (bare_names_allowed) {
    return RepositoryUrl{"", std::string(text)};
  } else {
    absolute = fmt::format("murvs://{}", text);
  }
  auto url = parse_url(absolute);
  if (!url) {
    es::Result<RepositoryUrl, RepositoryError> failed =
        std::unexpected(es::new_internal_error<RepositoryError>(url.error()));
    return es::add_error_context<RepositoryError>(std::move(failed), "Invalid URL");
  }
  if (!url->host || url->host->empty()) return std::unexpected(es::new_internal_error<RepositoryError>("Invalid URL"));
  std::string_view name = url->path;
  while (name.starts_with('/')) name.remove_prefix(1);
  while (name.ends_with('/')) name.remove_suffix(1);
  if (name.empty()) return std::unexpected(es::new_internal_error<RepositoryError>("Invalid URL"));
  std::string remote = fmt::format("{}://{}", url->scheme, *url->host);
  if (url->port) remote += fmt::format(":{}", *url->port);
  return RepositoryUrl{std::move(remote), std::string(name)};
}

}  // namespace murv::revision
