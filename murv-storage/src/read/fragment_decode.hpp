#pragma once

#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/read/read_error.hpp"

namespace murv::storage {

// One fragment as a fetch answers it: its header and its payload, stored or decoded.
struct FetchedFragment {
  Fragment header;
  Bytes payload;
};

// Decompresses and checks one fetched fragment. With neither switch the fragment comes back
// as it is. Otherwise its sizes are checked first, and a list that claims a compression is
// malformed; a compressed payload is decompressed (a compression this program refuses is
// NotSupported); with `verify` the content's BLAKE3 hash must equal the address hash
// ("fragment hash mismatch, got {}"). With `decompress` the answer is the content with its
// decompressed header, whose size_content is the content's length; without it, the stored form.
ReadResult<FetchedFragment> decompress_and_verify(const Fragment& header, Bytes payload, const Address& address,
                                                  bool decompress, bool verify);

}  // namespace murv::storage
