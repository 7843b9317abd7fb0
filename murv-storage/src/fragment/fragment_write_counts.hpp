#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace murv::storage {

// The counters of one write operation, shared by all its writes and reported under
// "fragments" of the commit statistics. Each counter moves by atomic additions; a reader
// sees each on its own, not a consistent snapshot.
struct FragmentWriteCounts {
  enum Counter : std::size_t {
    fragmentsProduced,
    fragmentContentBytes,
    fragmentsDeduplicated,
    deduplicatedContentBytes,
    fragmentsProcessed,
    processedContentBytes,
    dataFragments,
    dataPayloadBytes,
    dataContentBytes,
    fragmentlists,
    fragmentlistPayloadBytes,
    noPayloadFragments,
    noPayloadContentBytes,
    localWrites,
    localMetadataWrites,
    localPayloadWrites,
    localPayloadBytes,
    remoteWrites,
    remoteCopyWrites,
    remotePutWrites,
    remotePutBytes,
    remoteAlreadyDurable,
    localOnlyWrites,
    remoteUploadFailed,
    kCount,
  };

  // The serialised field names, in order.
  static constexpr std::array<std::string_view, kCount> kNames{
      "fragmentsProduced",   "fragmentContentBytes",     "fragmentsDeduplicated",
      "deduplicatedContentBytes", "fragmentsProcessed",  "processedContentBytes",
      "dataFragments",       "dataPayloadBytes",         "dataContentBytes",
      "fragmentlists",       "fragmentlistPayloadBytes", "noPayloadFragments",
      "noPayloadContentBytes", "localWrites",            "localMetadataWrites",
      "localPayloadWrites",  "localPayloadBytes",        "remoteWrites",
      "remoteCopyWrites",    "remotePutWrites",          "remotePutBytes",
      "remoteAlreadyDurable", "localOnlyWrites",         "remoteUploadFailed",
  };

  void add(Counter counter, std::uint64_t amount = 1) { values[counter].fetch_add(amount); }
  std::uint64_t get(Counter counter) const { return values[counter].load(); }

  std::array<std::atomic<std::uint64_t>, kCount> values{};
};

}  // namespace murv::storage
