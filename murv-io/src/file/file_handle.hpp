#pragma once
// The shared descriptor behind DriverFile copies and the requests in flight on it.

#include "murv-io/src/platform/file_system.hpp"

namespace murv::io {

struct FileHandle {
    platform::Fd fd;
};

}  // namespace murv::io
