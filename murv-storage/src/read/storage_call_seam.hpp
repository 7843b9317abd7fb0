#pragma once

// What the item reads of the storage get calls need of the API records and of the call that
// runs them: the two item records, as far as these reads use them, and the call's event sink.
// The records' encodings and the call itself live with the API records and the storage calls.

#include <array>
#include <cstdint>

#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/read/read_error.hpp"

namespace murv::storage {

using AddressBytes = std::array<std::uint8_t, kAddressSize>;

// Memory of a caller in the same process that an item's content goes into. It exists only in
// memory: the encodings of the item records never carry it, so no message from another
// process can name memory to write.
struct ItemRegion {
  std::uint8_t* pointer = nullptr;
  std::int64_t size = 0;
  bool usable() const { return pointer != nullptr && size > 0; }
};

// One item of the storage get call.
struct MurvStorageGetItem {
  std::uint64_t id = 0;
  Partition partition{};
  AddressBytes address{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // with offset 0 and length 0: the whole content; 0 alone: to the end
  bool streaming = false;
  bool local_cache = false;
  ItemRegion region;
};

// One item of the storage get_resolved call: content named by a key.
struct MurvStorageGetResolvedItem {
  std::uint64_t id = 0;
  Partition partition{};
  Hash key{};
  Context context{};
  bool streaming = false;
  bool local_cache = false;
  ItemRegion region;
};

// The events of the running call that the item reads send (storageGetHeader, storageGetData,
// storageGetItemComplete), in the order given. Sending never waits and never fails.
class StorageGetEvents {
 public:
  virtual ~StorageGetEvents() = default;
  virtual void header(std::uint64_t id, const AddressBytes& address, std::uint64_t size_content) = 0;
  virtual void data(std::uint64_t id, const AddressBytes& address, std::uint64_t offset, Bytes bytes) = 0;
  // The address is all zero on failure.
  virtual void item_complete(std::uint64_t id, const AddressBytes& address, const ReadResult<void>& result) = 0;
};

// The call-wide switches the storage get calls hand to every item worker.
struct StorageGetSwitches {
  bool local_only = false;   // never ask the server
  bool remote_only = false;  // do not read the local store when the server may be asked
  bool verify_off = false;   // do not check content hashes
};

}  // namespace murv::storage
