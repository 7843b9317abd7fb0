#pragma once

// Field lists of the branch records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvRepositoryStoreImmutableQueryEventData(F, O) \
  F(address, ADDRESS) \
  F(remote, BOOL) \
  F(status, U32) \
  F(payload, BOOL) \
  F(subfragment, BOOL) \
  F(flags, U32) \
  F(payloadSize, U32) \
  F(contentSize, U64)
#define MURV_FIELDS_MurvBranchCreateArgs(F, O) F(branch, TEXT) F(category, TEXT) F(id, TEXT)
#define MURV_FIELDS_MurvBranchInfoArgs(F, O) F(branch, TEXT) F(link, TEXT)
#define MURV_FIELDS_MurvBranchDiffArgs(F, O) F(source, TEXT) F(target, TEXT) F(path, TEXT) F(auto_resolve, U8)
#define MURV_FIELDS_MurvBranchProtectArgs(F, O) F(branch, TEXT)
#define MURV_FIELDS_MurvBranchUnprotectArgs(F, O) F(branch, TEXT)
#define MURV_FIELDS_MurvBranchArchiveArgs(F, O) \
  F(branch, TEXT) \
  O(layer, TEXT) \
  O(include_layers, U8) \
  O(link, TEXT) \
  O(include_links, U8)
#define MURV_FIELDS_MurvBranchMergeAbortArgs(F, O) F(link, TEXT) F(ignore_links, U8)
#define MURV_FIELDS_MurvBranchMergeIntoArgs(F, O) \
  F(branch, TEXT) \
  F(branch_id, ID16) \
  F(message, TEXT) \
  F(link, TEXT) \
  F(ignore_links, U8) \
  O(inherit_metadata, TEXTS)
#define MURV_FIELDS_MurvBranchMergeStartArgs(F, O) \
  F(branch, TEXT) \
  F(message, TEXT) \
  F(no_commit, U8) \
  F(link, TEXT) \
  F(ignore_links, U8) \
  O(inherit_metadata, TEXTS)
#define MURV_FIELDS_MurvBranchSwitchArgs(F, O) F(branch, TEXT) F(revision, TEXT) F(reset, U8) F(bare, U8)
#define MURV_FIELDS_MurvBranchResetArgs(F, O) F(revision, TEXT) F(branch, TEXT)
#define MURV_FIELDS_MurvBranchLatestListArgs(F, O) F(branch, TEXT) F(limit, U32)
#define MURV_FIELDS_MurvBranchPushArgs(F, O) F(branch, TEXT) F(fast_forward_merge, U8)
#define MURV_FIELDS_MurvBranchMetadataGetArgs(F, O) F(branch, TEXT) F(key, TEXT)
#define MURV_FIELDS_MurvBranchMetadataSetArgs(F, O) \
  F(branch, TEXT) \
  F(keys, TEXTS) \
  F(values, TEXTS) \
  F(formats, ENUMS(MurvMetadataFormat))
#define MURV_FIELDS_MurvBranchMetadataClearArgs(F, O) F(branch, TEXT) F(keys, TEXTS)
#define MURV_FIELDS_MurvErrorEventData(F, O) F(errorType, U32) F(errorInner, TEXT)
#define MURV_FIELDS_MurvMetadataEventData(F, O) F(key, TEXT) F(value, METADATA)
#define MURV_FIELDS_MurvMaintenanceEventData(F, O) F(message, TEXT)
#define MURV_FIELDS_MurvMetadataClearFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvMetadataClearRevisionEventData(F, O) F(revision, HASH)
#define MURV_FIELDS_MurvPathIgnoreEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvBranchInfoEventData(F, O) \
  F(id, ID16) \
  F(name, TEXT) \
  F(category, TEXT) \
  F(latest, HASH) \
  F(latestRemote, HASH) \
  F(parent, ID16) \
  F(branchPoint, HASH) \
  F(creator, TEXT) \
  F(created, U64) \
  F(stack, LIST(MurvBranchPoint)) \
  F(archived, BOOL)
#define MURV_FIELDS_MurvBranchLatestListEntryEventData(F, O) F(branch, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvBranchSwitchData(F, O) \
  F(id, ID16) \
  F(name, TEXT) \
  F(latestLocal, HASH) \
  F(latestRemote, HASH) \
  F(revision, HASH) \
  F(location, ENUM(MurvBranchLocation))
#define MURV_FIELDS_MurvBranchSwitchBeginEventData(F, O) F(branch, NESTED(MurvBranchSwitchData))
#define MURV_FIELDS_MurvBranchSwitchEndEventData(F, O) F(branch, NESTED(MurvBranchSwitchData))
#define MURV_FIELDS_MurvBranchPushEventData(F, O) \
  F(remote, TEXT) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(branchName, TEXT) \
  F(remoteRevision, HASH) \
  F(localRevision, HASH) \
  F(remoteHistory, U64) \
  F(localHistory, U64) \
  F(flagAlreadyPushed, BOOL) \
  F(flagDefault, BOOL) \
  F(flagLink, BOOL) \
  F(flagLayer, BOOL)
#define MURV_FIELDS_MurvBranchPushBranchCreateBeginEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(localRevision, HASH)
#define MURV_FIELDS_MurvBranchPushBranchCreateEndEventData(F, O) F(remoteRevision, HASH)
#define MURV_FIELDS_MurvBranchPushRevisionUpdateBeginEventData(F, O) \
  F(revision, HASH) \
  F(oldParent, HASH) \
  F(newParent, HASH)
#define MURV_FIELDS_MurvBranchPushRevisionUpdateEndEventData(F, O) F(revision, HASH)
#define MURV_FIELDS_MurvBranchPushRevisionPushBeginEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(remoteRevision, HASH) \
  F(localRevision, HASH)
#define MURV_FIELDS_MurvBranchPushRevisionPushUpdateEventData(F, O) \
  F(oldRevision, HASH) \
  F(newRevision, HASH) \
  F(newRevisionNumber, U64)
#define MURV_FIELDS_MurvBranchPushRevisionPushEndEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(oldRemoteRevision, HASH) \
  F(newRemoteRevision, HASH) \
  F(newRemoteRevisionNumber, U64) \
  F(message, TEXT) \
  F(fastForwardMerged, BOOL)
#define MURV_FIELDS_MurvBranchMergeResolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvBranchMergeResolveMineArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvBranchMergeResolveTheirsArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvBranchMergeUnresolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvBranchMergeRestartArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvBranchListArgs(F, O) F(archived, U8)
#define MURV_FIELDS_MurvBranchDiffBeginEventData(F, O) \
  F(sourceBranch, ID16) \
  F(sourceBranchName, TEXT) \
  F(sourceRevision, HASH) \
  F(targetBranch, ID16) \
  F(targetBranchName, TEXT) \
  F(targetRevision, HASH) \
  F(baseRevision, HASH)
#define MURV_FIELDS_MurvBranchDiffNodeData(F, O) \
  F(action, ENUM(MurvChangeAction)) \
  F(path, TEXT) \
  F(automerged, BOOL) \
  F(fromPath, TEXT)
#define MURV_FIELDS_MurvBranchDiffConflictEventData(F, O) \
  F(sourceChange, NESTED(MurvBranchDiffNodeData)) \
  F(targetChange, NESTED(MurvBranchDiffNodeData))
#define MURV_FIELDS_MurvBranchDiffChangeBeginEventData(F, O) F(changesCount, USIZE)
#define MURV_FIELDS_MurvBranchDiffConflictBeginEventData(F, O) F(conflictsCount, USIZE)
#define MURV_FIELDS_MurvBranchDiffChangeEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvBranchDiffConflictEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvBranchDiffEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvBranchListBeginEventData(F, O) F(location, ENUM(MurvBranchLocation))
#define MURV_FIELDS_MurvBranchListEntryEventData(F, O) \
  F(location, ENUM(MurvBranchLocation)) \
  F(id, ID16) \
  F(name, TEXT) \
  F(category, TEXT) \
  F(latest, HASH) \
  F(stack, LIST(MurvBranchPoint)) \
  F(creator, TEXT) \
  F(created, U64) \
  F(isCurrent, BOOL) \
  F(archived, BOOL)
#define MURV_FIELDS_MurvBranchListEndEventData(F, O) F(location, ENUM(MurvBranchLocation)) F(count, U64)
#define MURV_FIELDS_MurvBranchCreateEventData(F, O) F(name, TEXT) F(latest, HASH) F(isCommit, BOOL)
#define MURV_FIELDS_MurvBranchArchiveEventData(F, O) F(name, TEXT)
#define MURV_FIELDS_MurvBranchProtectEventData(F, O) F(name, TEXT)
#define MURV_FIELDS_MurvBranchUnprotectEventData(F, O) F(name, TEXT)
#define MURV_FIELDS_MurvBranchMergeIntoFileEventData(F, O) \
  F(path, TEXT) \
  F(action, ENUM(MurvChangeAction)) \
  F(size, U64) \
  F(isFile, BOOL) \
  F(isDirectory, BOOL) \
  F(isLink, BOOL)
#define MURV_FIELDS_MurvBranchResetEventData(F, O) F(id, ID16) F(name, TEXT) F(revision, HASH)
#define MURV_FIELDS_MurvFilterExcludeEventData(F, O) F(reason, U8) F(path, TEXT)
#define MURV_FIELDS_MurvBranchMultipleInstanceEventData(F, O) \
  F(branch, ID16) \
  F(instanceIds, LIST(InstanceId)) \
  F(instancePaths, TEXTS)
#define MURV_FIELDS_MurvCherryPickAbortBeginEventData(F, O) F(stateStagedRevision, HASH) F(stateCurrentRevision, HASH)
#define MURV_FIELDS_MurvRevertAbortBeginEventData(F, O) F(stateStagedRevision, HASH) F(stateCurrentRevision, HASH)
#define MURV_FIELDS_MurvBranchMergeAbortBeginEventData(F, O) \
  F(stateStagedRevision, HASH) \
  F(stateCurrentRevision, HASH)
#define MURV_FIELDS_MurvCherryPickConflictFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvCherryPickUnresolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvCherryPickResolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvRevertResolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvRevertConflictFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvRevertUnresolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvBranchMergeConflictFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvBranchMergeResolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvBranchMergeUnresolveFileEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvBranchPushFragmentBeginEventData(F, O) F(fragments, U64) F(bytesTotal, U64)
#define MURV_FIELDS_MurvBranchPushFragmentProgressEventData(F, O) \
  F(complete, U64) \
  F(count, U64) \
  F(bytesTransferred, U64) \
  F(bytesTotal, U64)
#define MURV_FIELDS_MurvBranchPushFragmentEndEventData(F, O) F(fragments, U64) F(bytesTransferred, U64)
#define MURV_FIELDS_MurvBranchPushStatsEventData(F, O) F(deduplicated, U64) F(copied, U64) F(put, U64)
#define MURV_FIELDS_MurvBranchMergeStartBeginEventData(F, O) F(branch, ID16) F(revision, HASH) F(revisionNumber, U64)
#define MURV_FIELDS_MurvBranchMergeStartEndEventData(F, O) \
  F(stats, NESTED(MurvRevisionSyncProgressEventData)) \
  F(signature, HASH) \
  F(hasConflicts, U8)
#define MURV_FIELDS_MurvBranchMergeLinkSkippedEventData(F, O) F(linkPath, TEXT) F(repository, ID16) F(reason, U8)
#define MURV_FIELDS_MurvBranchMergeAbortEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvBranchMergeResolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvBranchMergeUnresolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvBranchMergeIntoFileBeginEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvBranchMergeIntoFileEndEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvBranchMergeIntoSyncBeginEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvBranchMergeIntoSyncEndEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvBranchMergeIntoFragmentBeginEventData(F, O) F(fragments, U64)
#define MURV_FIELDS_MurvBranchMergeIntoFragmentEndEventData(F, O) F(fragments, U64)
#define MURV_FIELDS_MurvBranchMergeIntoFragmentProgressEventData(F, O) F(complete, U64) F(count, U64)
#define MURV_FIELDS_MurvBranchMergeIntoRevisionEventData(F, O) F(revision, HASH) F(revisionNumber, U64)
#define MURV_FIELDS_MurvBranchDiffChangeEventData(F, O) F(change, NESTED(MurvBranchDiffNodeData))
#define MURV_FIELDS_MurvRevertStartBeginEventData(F, O) F(branch, ID16) F(revision, HASH) F(revisionNumber, U64)

#define MURV_RECORDS_BRANCH(X) \
  X(MurvRepositoryStoreImmutableQueryEventData) \
  X(MurvBranchCreateArgs) \
  X(MurvBranchInfoArgs) \
  X(MurvBranchDiffArgs) \
  X(MurvBranchProtectArgs) \
  X(MurvBranchUnprotectArgs) \
  X(MurvBranchArchiveArgs) \
  X(MurvBranchMergeAbortArgs) \
  X(MurvBranchMergeIntoArgs) \
  X(MurvBranchMergeStartArgs) \
  X(MurvBranchSwitchArgs) \
  X(MurvBranchResetArgs) \
  X(MurvBranchLatestListArgs) \
  X(MurvBranchPushArgs) \
  X(MurvBranchMetadataGetArgs) \
  X(MurvBranchMetadataSetArgs) \
  X(MurvBranchMetadataClearArgs) \
  X(MurvErrorEventData) \
  X(MurvMetadataEventData) \
  X(MurvMaintenanceEventData) \
  X(MurvMetadataClearFileEventData) \
  X(MurvMetadataClearRevisionEventData) \
  X(MurvPathIgnoreEventData) \
  X(MurvBranchInfoEventData) \
  X(MurvBranchLatestListEntryEventData) \
  X(MurvBranchSwitchData) \
  X(MurvBranchSwitchBeginEventData) \
  X(MurvBranchSwitchEndEventData) \
  X(MurvBranchPushEventData) \
  X(MurvBranchPushBranchCreateBeginEventData) \
  X(MurvBranchPushBranchCreateEndEventData) \
  X(MurvBranchPushRevisionUpdateBeginEventData) \
  X(MurvBranchPushRevisionUpdateEndEventData) \
  X(MurvBranchPushRevisionPushBeginEventData) \
  X(MurvBranchPushRevisionPushUpdateEventData) \
  X(MurvBranchPushRevisionPushEndEventData) \
  X(MurvBranchMergeResolveArgs) \
  X(MurvBranchMergeResolveMineArgs) \
  X(MurvBranchMergeResolveTheirsArgs) \
  X(MurvBranchMergeUnresolveArgs) \
  X(MurvBranchMergeRestartArgs) \
  X(MurvBranchListArgs) \
  X(MurvBranchDiffBeginEventData) \
  X(MurvBranchDiffNodeData) \
  X(MurvBranchDiffConflictEventData) \
  X(MurvBranchDiffChangeBeginEventData) \
  X(MurvBranchDiffConflictBeginEventData) \
  X(MurvBranchDiffChangeEndEventData) \
  X(MurvBranchDiffConflictEndEventData) \
  X(MurvBranchDiffEndEventData) \
  X(MurvBranchListBeginEventData) \
  X(MurvBranchListEntryEventData) \
  X(MurvBranchListEndEventData) \
  X(MurvBranchCreateEventData) \
  X(MurvBranchArchiveEventData) \
  X(MurvBranchProtectEventData) \
  X(MurvBranchUnprotectEventData) \
  X(MurvBranchMergeIntoFileEventData) \
  X(MurvBranchResetEventData) \
  X(MurvFilterExcludeEventData) \
  X(MurvBranchMultipleInstanceEventData) \
  X(MurvCherryPickAbortBeginEventData) \
  X(MurvRevertAbortBeginEventData) \
  X(MurvBranchMergeAbortBeginEventData) \
  X(MurvCherryPickConflictFileEventData) \
  X(MurvCherryPickUnresolveFileEventData) \
  X(MurvCherryPickResolveFileEventData) \
  X(MurvRevertResolveFileEventData) \
  X(MurvRevertConflictFileEventData) \
  X(MurvRevertUnresolveFileEventData) \
  X(MurvBranchMergeConflictFileEventData) \
  X(MurvBranchMergeResolveFileEventData) \
  X(MurvBranchMergeUnresolveFileEventData) \
  X(MurvBranchPushFragmentBeginEventData) \
  X(MurvBranchPushFragmentProgressEventData) \
  X(MurvBranchPushFragmentEndEventData) \
  X(MurvBranchPushStatsEventData) \
  X(MurvBranchMergeStartBeginEventData) \
  X(MurvBranchMergeStartEndEventData) \
  X(MurvBranchMergeLinkSkippedEventData) \
  X(MurvBranchMergeAbortEndEventData) \
  X(MurvBranchMergeResolveRevisionEventData) \
  X(MurvBranchMergeUnresolveRevisionEventData) \
  X(MurvBranchMergeIntoFileBeginEventData) \
  X(MurvBranchMergeIntoFileEndEventData) \
  X(MurvBranchMergeIntoSyncBeginEventData) \
  X(MurvBranchMergeIntoSyncEndEventData) \
  X(MurvBranchMergeIntoFragmentBeginEventData) \
  X(MurvBranchMergeIntoFragmentEndEventData) \
  X(MurvBranchMergeIntoFragmentProgressEventData) \
  X(MurvBranchMergeIntoRevisionEventData) \
  X(MurvBranchDiffChangeEventData) \
  X(MurvRevertStartBeginEventData)
