#include "murv-revision/src/interface/schema/registry.hpp"

#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::revision::interface {

#define MURV_REGISTRY_ENTRY(Name) &describe<Name>(),

std::span<const RecordDesc* const> all_records() {
  static const RecordDesc* const records[] = {
      MURV_RECORDS_COMMON(MURV_REGISTRY_ENTRY) MURV_RECORDS_BRANCH(MURV_REGISTRY_ENTRY)
      MURV_RECORDS_REPOSITORY(MURV_REGISTRY_ENTRY) MURV_RECORDS_FILE(MURV_REGISTRY_ENTRY)
      MURV_RECORDS_REVISION(MURV_REGISTRY_ENTRY) MURV_RECORDS_STORAGE(MURV_REGISTRY_ENTRY)
      MURV_RECORDS_TREE(MURV_REGISTRY_ENTRY)
  };
  return records;
}

}  // namespace murv::revision::interface
