#include <iterator>
#include <type_traits>

#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::revision::interface {
MURV_RECORDS_REPOSITORY(MURV_DEFINE_RECORD)
}  // namespace murv::revision::interface
