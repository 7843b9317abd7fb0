#include "murv-base/src/allocator/growvec/sorted_table.hpp"

#include "murv-base/src/allocator/fatal.hpp"

namespace murv::base {

void fatal_record_number_overflow() { fatal("sorted table holds more records than 32-bit numbers can name"); }

}  // namespace murv::base
