#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "murv-base/src/runtime/join_handle.hpp"

namespace murv::base {

bool JoinError::cancelled() const {
  if (!exception) return false;
  try {
    std::rethrow_exception(exception);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace murv::base
