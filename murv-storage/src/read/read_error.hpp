#pragma once

#include "murv-error-set/src/error_set.hpp"

namespace murv::storage {

// The error set of every reader of stored content.
using ReadError = error_set::StorageError;

template <class T>
using ReadResult = error_set::Result<T, ReadError>;

}  // namespace murv::storage
