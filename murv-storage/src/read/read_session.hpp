#pragma once

#include <cstdint>
#include <memory>

#include "murv-base/src/runtime/task.hpp"
#include "murv-error-set/src/error_set.hpp"
#include "murv-storage/src/fragment/address.hpp"
#include "murv-storage/src/fragment/bytes.hpp"
#include "murv-storage/src/fragment/fragment.hpp"
#include "murv-storage/src/read/fragment_decode.hpp"

namespace murv::storage {

// The server's verdict on one fragment that the read path asked it to check.
struct VerifyAnswer {
  bool corrupted = false;
  std::uint8_t healed = 0;  // 1: the server healed it; 0 or 2 otherwise
};

// What the server answers for a key of the resolved reads: the content hash it maps to and
// that fragment as the server stores it.
struct ResolvedRemoteFragment {
  Hash hash{};
  Fragment header;
  Bytes payload;
};

// The storage session of a remote as the read path uses it. Each operation starts the server
// session on first use (callers that arrive meanwhile wait for that one start) and reports a
// failed start as its own failure. Implemented by the transport's session; the read path
// holds it by shared reference for the length of one read.
class ReadSession {
 public:
  virtual ~ReadSession() = default;

  // The fragment as the server stores it (compressed when stored compressed).
  virtual base::Task<error_set::Result<FetchedFragment, error_set::RemoteError>> get(Address address) = 0;
  // The same request over the service's alternate get.
  virtual base::Task<error_set::Result<FetchedFragment, error_set::RemoteError>> get_alternate(Address address) = 0;
  virtual base::Task<error_set::Result<VerifyAnswer, error_set::RemoteError>> verify(Address address, bool heal) = 0;
  // Resolves `key` on the server and answers the fragment it maps to; `value` goes to the
  // service unchanged.
  virtual base::Task<error_set::Result<ResolvedRemoteFragment, error_set::RemoteError>> get_resolved(
      Hash key, Context context, std::uint32_t value) = 0;
  // Forgets the started server session, so that the next operation starts a new one. Affects
  // every read that shares the session. Never fails.
  virtual void reset() = 0;
};

using ReadSessionHandle = std::shared_ptr<ReadSession>;

}  // namespace murv::storage
