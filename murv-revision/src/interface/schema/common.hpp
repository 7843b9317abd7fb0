#pragma once

// Records that stand inside many others: identifiers, handles, error detail.

#include "murv-revision/src/interface/schema/enums.hpp"

namespace murv::revision::interface {

#define MURV_FIELDS_InstanceId(F, O) F(data, FIXED16)
#define MURV_FIELDS_MurvBranchPoint(F, O) F(branch, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvStore(F, O) F(handle_id, U64)
#define MURV_FIELDS_MurvRevisionTree(F, O) F(handle_id, U64)
#define MURV_FIELDS_MurvTraceLocation(F, O) F(file, TEXT) F(line, U32) F(column, U32) F(context, TEXT)
#define MURV_FIELDS_MurvErrorDetail(F, O) \
  O(errorCode, I32) O(message, TEXT) O(traceLocations, LIST(MurvTraceLocation))
#define MURV_FIELDS_Fragment(F, O) F(flags, U32) F(size_payload, U32) F(size_content, U64)

#define MURV_RECORDS_COMMON(X) \
  X(InstanceId) X(MurvBranchPoint) X(MurvStore) X(MurvRevisionTree) X(MurvTraceLocation) X(MurvErrorDetail) X(Fragment)

MURV_RECORDS_COMMON(MURV_DECLARE_RECORD)

static_assert(sizeof(MurvBranchPoint) == 48);
static_assert(sizeof(MurvTraceLocation) == 40);

}  // namespace murv::revision::interface
