#include "murv-revision/src/interface/schema/common.hpp"

#include <iterator>
#include <type_traits>

namespace murv::revision::interface {
MURV_RECORDS_COMMON(MURV_DEFINE_RECORD)
}  // namespace murv::revision::interface
