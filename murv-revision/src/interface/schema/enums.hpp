#pragma once

// Enumerations of the call records: JSON name, debug name, stored value, in
// declaration order (the order of the unknown-variant list and of the compact
// form's variant index).

#include "murv-revision/src/interface/record/schema_macros.hpp"

namespace murv::revision::interface {

#define MURV_VARIANTS_MurvMutableKeyType(V)                                                           \
  V("untyped", Untyped, 0) V("branchMetadata", BranchMetadata, 1) V("branchId", BranchId, 2)         \
  V("branchLatestPointer", BranchLatestPointer, 3) V("repositoryMetadata", RepositoryMetadata, 4)    \
  V("repositoryId", RepositoryId, 5) V("instance", Instance, 6) V("resolve", Resolve, 7)
#define MURV_VARIANTS_MurvBranchLocation(V) V("local", Local, 0) V("remote", Remote, 1)
#define MURV_VARIANTS_MurvLinkStagedState(V) \
  V("none", None, 0) V("added", Added, 1) V("removed", Removed, 2) V("modified", Modified, 3)
#define MURV_VARIANTS_MurvSharedStoreUse(V) V("inherit", Inherit, 0) V("enabled", Enabled, 1) V("disabled", Disabled, 2)
#define MURV_VARIANTS_MurvVfsType(V) V("none", None, 0) V("default", Default, 1) V("vrnf", Vrnf, 2)
#define MURV_VARIANTS_MurvRevisionTreeErrorCode(V)                                                    \
  V("None", None, 0) V("InvalidArguments", InvalidArguments, 3) V("AddressNotFound", AddressNotFound, 80) \
  V("Internal", Internal, -1) V("SlowDown", SlowDown, 31)
#define MURV_VARIANTS_MurvLogLevel(V)                                                                 \
  V("none", None, 0) V("trace", Trace, 1) V("debug", Debug, 2) V("info", Info, 3) V("warn", Warn, 4)  \
  V("error", Error, 5)
#define MURV_VARIANTS_MurvRevisionResolveTarget(V) V("number", Number, 1) V("latest", Latest, 2) V("signature", Signature, 3)
#define MURV_VARIANTS_MurvNodeType(V) V("directory", Directory, 0) V("file", File, 1) V("link", Link, 2)
#define MURV_VARIANTS_MurvMetadataFormat(V)                                                           \
  V("address", Address, 1) V("boolean", Boolean, 2) V("context", Context, 3) V("hash", Hash, 4)      \
  V("numeric", Numeric, 5) V("string", String, 6) V("binary", Binary, 255)
#define MURV_VARIANTS_MurvChangeAction(V) \
  V("keep", Keep, 0) V("add", Add, 1) V("delete", Delete, 2) V("move", Move, 3) V("copy", Copy, 4)

MURV_DEFINE_ENUM(MurvMutableKeyType)
MURV_DEFINE_ENUM(MurvBranchLocation)
MURV_DEFINE_ENUM(MurvLinkStagedState)
MURV_DEFINE_ENUM(MurvSharedStoreUse)
MURV_DEFINE_ENUM(MurvVfsType)
MURV_DEFINE_ENUM(MurvRevisionTreeErrorCode)
MURV_DEFINE_ENUM(MurvLogLevel)
MURV_DEFINE_ENUM(MurvRevisionResolveTarget)
MURV_DEFINE_ENUM(MurvNodeType)
MURV_DEFINE_ENUM(MurvMetadataFormat)
MURV_DEFINE_ENUM(MurvChangeAction)

}  // namespace murv::revision::interface
