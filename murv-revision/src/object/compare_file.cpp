#include "murv-revision/src/object/compare_file.hpp"

#include "murv-storage/src/fragment/compare_content.hpp"
#include "murv-storage/src/fragment/content_file.hpp"

namespace murv::revision {
namespace {

ContentComparison engine_answer(storage::ContentComparison answer) {
  switch (answer) {
    case storage::ContentComparison::Same:
      return ContentComparison::Same;
    case storage::ContentComparison::Different:
      return ContentComparison::Different;
    case storage::ContentComparison::NotMatched:
      return ContentComparison::AddressDiffers;
    case storage::ContentComparison::Unreadable:
      return ContentComparison::FileUnreadable;
  }
  return ContentComparison::FileUnreadable;
}

}  // namespace

base::Task<ObjectResult<ContentComparison>> compare_file_with_object(RepositoryContextHandle repository,
                                                                     std::optional<std::uint64_t> expected_size,
                                                                     std::filesystem::path path, KnownHash known,
                                                                     Address address) {
  auto cache = std::make_shared<storage::FileHashCache>();
  cache->path = path.string();
  if (known.validity == 0) {
    // A small file's known hash stands in for reading it; the comparison checks sizes first.
    auto size = co_await storage::content_file_size(cache->path);
    if (size && *size <= kKnownHashLimit) cache->whole_hash.set(known.hash);
  }
  auto fetch = repository_fetch_context(*repository, storage::ReadOptions{});
  MURV_CO_TRY(auto answer,
              co_await storage::compare_file_with_content(repository->immutable_store, fetch.session,
                                                          repository->partition, address, expected_size, cache),
              "comparing file against stored content");
  co_return engine_answer(answer);
}

}  // namespace murv::revision
