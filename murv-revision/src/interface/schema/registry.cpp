#include "murv-revision/src/interface/schema/registry.hpp"

#include "murv-revision/src/interface/schema/common.hpp"

namespace murv::revision::interface {

#define MURV_REGISTRY_ENTRY(Name) &describe<Name>(),

std::span<const RecordDesc* const> all_records() {
  static const RecordDesc* const records[] = {
      MURV_RECORDS_COMMON(MURV_REGISTRY_ENTRY)
  };
  return records;
}

}  // namespace murv::revision::interface
