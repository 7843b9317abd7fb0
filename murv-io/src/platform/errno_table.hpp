#pragma once
// The one table from Linux error numbers to error kinds.

#include <string>

#include "murv-io/src/error/io_error.hpp"

namespace murv::io::platform {

IoErrorKind kind_from_errno(int os_code);

// The system's message for an error number ("No such file or directory").
std::string errno_message(int os_code);

bool errno_is_sharing_violation(int os_code);
bool errno_is_lock_violation(int os_code);

}  // namespace murv::io::platform
