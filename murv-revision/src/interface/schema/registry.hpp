#pragma once

#include <span>

#include "murv-revision/src/interface/record/descriptor.hpp"

namespace murv::revision::interface {

// Every record type of the call interface, for tests, fuzzing and benchmarks.
std::span<const RecordDesc* const> all_records();

}  // namespace murv::revision::interface
