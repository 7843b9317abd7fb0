#include "murv-revision/src/object/immutable_objects.hpp"

#include "murv-io/src/driver/io_driver.hpp"
#include "murv-revision/src/context/execution_context.hpp"
#include "murv-revision/src/remote/shared_remote_handle.hpp"
#include "murv-storage/src/fragment/fragment_engine.hpp"
#include "murv-storage/src/fragment/store_file.hpp"
#include "murv-storage/src/fragment/store_fragment.hpp"
#include "murv-storage/src/read/read_content.hpp"
#include "murv-storage/src/read/read_into_file.hpp"

namespace murv::revision {
namespace {

constexpr std::string_view kWriting = "writing immutable content";
constexpr std::string_view kWritingFile = "writing immutable content from file";
constexpr std::string_view kHashing = "hashing file";
constexpr std::string_view kReading = "reading immutable data";

storage::WriteTarget write_target_of(RepositoryContext& repository, storage::Context context,
                                     const storage::WriteOptions& options) {
  return storage::WriteTarget{
      .store = repository.immutable_store,
      .session = options.remote_write ? remote_handle_if_any(repository) : nullptr,
      .partition = repository.partition,
      .context = context,
      .counts = current_commit_stats(),
  };
}

base::Task<ObjectResult<Address>> store_path(RepositoryContextHandle repository, std::filesystem::path path,
                                             storage::Context context, storage::WriteOptions options,
                                             std::string_view message) {
  auto target = write_target_of(*repository, context, options);
  MURV_CO_TRY(auto written, co_await storage::store_file(std::move(target), options, path.string()), message);
  co_return written.address;
}

}  // namespace

storage::FetchContext repository_fetch_context(RepositoryContext& repository, storage::ReadOptions options) {
  return storage::FetchContext{
      .options = options,
      .store = repository.immutable_store,
      .partition = repository.partition,
      .session = remote_handle_if_any(repository),
  };
}

base::Task<ObjectResult<Address>> store_blob(RepositoryContextHandle repository, storage::Context context,
                                             storage::Bytes bytes, storage::WriteOptions options) {
  // Nothing to store: the zero hash reads back as the empty object, as for an empty file.
  if (bytes.empty()) co_return Address{.hash = {}, .context = context};
  auto target = write_target_of(*repository, context, options);
  MURV_CO_TRY(auto written, co_await storage::store_buffer(std::move(target), options, std::move(bytes)), kWriting);
  co_return written.address;
}

base::Task<ObjectResult<Address>> store_file(RepositoryContextHandle repository, std::filesystem::path path,
                                             storage::Context context, storage::WriteOptions options) {
  co_return co_await store_path(std::move(repository), std::move(path), context, options, kWritingFile);
}

base::Task<ObjectResult<Address>> hash_file(RepositoryContextHandle repository, std::filesystem::path path,
                                            storage::Context context, storage::WriteOptions options) {
  options.address_only = true;
  options.remote_write = false;
  co_return co_await store_path(std::move(repository), std::move(path), context, options, kHashing);
}

base::Task<ObjectResult<storage::Bytes>> read_object(RepositoryContextHandle repository, Address address,
                                                     std::optional<storage::ContentRange> range,
                                                     std::optional<std::uint64_t> max,
                                                     std::optional<storage::ReadOptions> options) {
  storage::ReadOptions read_options = options.value_or(object_read_options(*repository));
  read_options.decompress = 1;
  read_options.max_content_size = max;
  auto fetch = repository_fetch_context(*repository, read_options);
  MURV_CO_TRY(auto content, co_await storage::read_content_bytes(range, std::move(fetch), address), kReading);
  co_return std::move(content.bytes);
}

base::Task<ObjectResult<void>> read_into(RepositoryContextHandle repository, Address address,
                                         std::optional<storage::ContentRange> range, std::optional<std::uint64_t> max,
                                         storage::ReadOptions options, std::span<std::uint8_t> destination) {
  options.decompress = 1;
  options.max_content_size = max;
  auto fetch = repository_fetch_context(*repository, options);
  auto read = co_await storage::read_content(range, std::move(fetch), destination, address);
  co_return error_set::add_error_context<ImmutableError>(std::move(read), kReading);
}

base::Task<ObjectResult<void>> read_to_file(RepositoryContextHandle repository, std::filesystem::path target,
                                            Address address, std::optional<storage::ContentRange> range,
                                            std::optional<std::uint64_t> max,
                                            std::optional<storage::ReadOptions> options,
                                            std::string_view temp_suffix) {
  storage::ReadOptions read_options = options.value_or(object_read_options(*repository));
  read_options.decompress = 1;
  read_options.max_content_size = max;
  auto fetch = repository_fetch_context(*repository, read_options);
  MURV_CO_TRY(auto written, co_await storage::read_into_file(range, std::move(fetch), address, target, temp_suffix),
              kReading);
  // A range that starts at or past the content's end still produces its (empty) file.
  if (range && range->start >= written.header.size_content) {
    auto created = co_await io::driver().write_file(target, io::SharedBytes(), read_options.sync_data != 0);
    if (!created) {
      co_return std::unexpected(error_set::wrap_error_with_message<ImmutableError>(
          std::move(created.error()), fmt::format("write to file: {}", target.string())));
    }
  }
  co_return ObjectResult<void>{};
}

template <std::size_t N>
base::Task<ObjectResult<std::array<std::uint8_t, N>>> read_blob(RepositoryContextHandle repository, Address address,
                                                               storage::ReadOptions options) {
  std::array<std::uint8_t, N> record{};
  if (storage::is_zero_hash(address.hash)) co_return record;
  auto read = co_await read_into(std::move(repository), address, std::nullopt, N, options, record);
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return record;
}

template base::Task<ObjectResult<std::array<std::uint8_t, kStateDataRecordSize>>> read_blob<kStateDataRecordSize>(
    RepositoryContextHandle, Address, storage::ReadOptions);
template base::Task<ObjectResult<std::array<std::uint8_t, kTreeHeaderSize>>> read_blob<kTreeHeaderSize>(
    RepositoryContextHandle, Address, storage::ReadOptions);
template base::Task<ObjectResult<std::array<std::uint8_t, kBranchHeadRecordSize>>> read_blob<kBranchHeadRecordSize>(
    RepositoryContextHandle, Address, storage::ReadOptions);

base::Task<bool> query_blob(RepositoryContextHandle repository, Address address) {
  auto found = co_await storage::lookup_fragment(repository->immutable_store, repository->partition, address);
  co_return found.match != storage::MatchKind::MatchNone && found.match >= repository->immutable_store->parameter_count();
}

std::shared_ptr<std::vector<std::uint32_t>> new_metadata_block_buffer() {
  return std::make_shared<std::vector<std::uint32_t>>(kMetadataBlockBufferSize / 4, 0u);
}

}  // namespace murv::revision
