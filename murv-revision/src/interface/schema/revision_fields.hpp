#pragma once

// Field lists of the revision records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvRevisionCommitArgs(F, O) \
  F(message, TEXT) \
  F(link, TEXT) \
  O(link_paths, TEXTS) \
  O(link_messages, TEXTS) \
  O(layer, TEXT) \
  O(layer_paths, TEXTS) \
  O(layer_messages, TEXTS)
#define MURV_FIELDS_MurvRevisionSyncArgs(F, O) \
  F(revision, TEXT) \
  F(forward_changes, U8) \
  F(reset, U8) \
  F(root_files, TEXTS) \
  F(dependency_tags, TEXTS) \
  F(dependency_recursive, U8) \
  F(dependency_depth_limit, U32) \
  O(view, TEXT)
#define MURV_FIELDS_MurvRepositoryCloneArgs(F, O) \
  F(repository_url, TEXT) \
  F(revision, TEXT) \
  F(view, TEXT) \
  F(bare, U8) \
  F(direct_file_write, U8) \
  F(vfs, ENUM(MurvVfsType)) \
  F(layer, TEXT) \
  F(layer_metadata, TEXT) \
  F(prefetch, TEXT) \
  F(use_shared_store, ENUM(MurvSharedStoreUse)) \
  F(shared_store_path, TEXT) \
  F(no_tracking, U8) \
  F(root_files, TEXTS) \
  F(dependency_tags, TEXTS) \
  F(dependency_recursive, U8) \
  F(dependency_depth_limit, U32)
#define MURV_FIELDS_MurvRevisionAmendArgs(F, O) F(message, TEXT)
#define MURV_FIELDS_MurvRevisionRestoreArgs(F, O) F(message, TEXT)
#define MURV_FIELDS_MurvRevisionHistoryArgs(F, O) \
  F(revision, TEXT) \
  F(branch, TEXT) \
  F(date, U64) \
  F(length, U32) \
  F(only_branch, U8)
#define MURV_FIELDS_MurvRevisionInfoArgs(F, O) F(revision, TEXT) F(delta, U8) F(metadata, U8)
#define MURV_FIELDS_MurvRevisionFindArgs(F, O) F(key, TEXT) F(value, TEXT) F(number, U64)
#define MURV_FIELDS_MurvRevisionDiffArgs(F, O) F(revision_source, TEXT) F(revision_target, TEXT) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionBisectArgs(F, O) F(start, TEXT) F(end, TEXT)
#define MURV_FIELDS_MurvRevisionMetadataGetArgs(F, O) F(key, TEXT) F(revision, TEXT)
#define MURV_FIELDS_MurvRevisionMetadataListArgs(F, O) F(revision, TEXT)
#define MURV_FIELDS_MurvRevisionMetadataSetArgs(F, O) \
  F(keys, TEXTS) \
  F(values, TEXTS) \
  F(formats, ENUMS(MurvMetadataFormat))
#define MURV_FIELDS_MurvRevisionCherryPickArgs(F, O) \
  F(revision, TEXT) \
  F(message, TEXT) \
  F(no_commit, U8) \
  O(inherit_metadata, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertArgs(F, O) F(revision, TEXT) F(message, TEXT) F(no_commit, U8)
#define MURV_FIELDS_MurvAuthUserInfoArgs(F, O) F(user_ids, TEXTS)
#define MURV_FIELDS_MurvAuthLoginWithTokenArgs(F, O) \
  F(remote_url, TEXT) \
  F(token, SECRET(TEXT)) \
  F(token_type, TEXT) \
  F(auth_url, TEXT)
#define MURV_FIELDS_MurvAuthLoginInteractiveArgs(F, O) F(remote_url, TEXT) F(no_browser, U8)
#define MURV_FIELDS_MurvAuthListArgs(F, O) F(with_token, U8)
#define MURV_FIELDS_MurvAuthLogoutArgs(F, O) F(auth_url, TEXT) F(resource, TEXT) F(user_id, TEXT)
#define MURV_FIELDS_MurvAuthClearArgs(F, O) F(_unused, U8)
#define MURV_FIELDS_MurvAuthLocalUserInfoArgs(F, O) \
  F(auth_endpoint, TEXT) \
  F(user_ids, TEXTS) \
  F(with_identity_token, ALT(U8, "with_token")) \
  O(with_access_token, U8)
#define MURV_FIELDS_MurvAuthUrlEventData(F, O) F(url, TEXT)
#define MURV_FIELDS_MurvAuthUserInfoEventData(F, O) F(id, TEXT) F(name, TEXT)
#define MURV_FIELDS_MurvAuthUserTokenEventData(F, O) \
  F(id, TEXT) \
  F(name, TEXT) \
  F(token, SECRET(TEXT)) \
  F(preferredUsername, TEXT) \
  F(flagServiceAccount, BOOL) \
  F(expires, U64)
#define MURV_FIELDS_MurvAuthIdentityEventData(F, O) \
  F(authUrl, TEXT) \
  F(resource, TEXT) \
  F(userId, TEXT) \
  F(authorizedDomains, TEXT) \
  F(expires, U64) \
  F(token, SECRET(TEXT))
#define MURV_FIELDS_MurvNotificationBranchCreatedEventData(F, O) F(branch, ID16)
#define MURV_FIELDS_MurvNotificationBranchDeletedEventData(F, O) F(branch, ID16)
#define MURV_FIELDS_MurvNotificationBranchPushedEventData(F, O) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(branch, ID16) \
  F(userId, TEXT)
#define MURV_FIELDS_MurvNotificationResourceLockedEventData(F, O) F(userId, TEXT) F(branch, ID16) F(paths, TEXTS)
#define MURV_FIELDS_MurvNotificationResourceUnlockedEventData(F, O) F(userId, TEXT) F(branch, ID16) F(paths, TEXTS)
#define MURV_FIELDS_MurvNotificationSubscribedEventData(F, O) F(repository, ID16)
#define MURV_FIELDS_MurvNotificationUnsubscribedEventData(F, O) F(repository, ID16)
#define MURV_FIELDS_MurvRevisionCommitBeginEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvRevisionCommitCountData(F, O) \
  F(directoryCount, U64) \
  F(directoryTotal, U64) \
  F(fileCount, U64) \
  F(fileTotal, U64) \
  F(directoryDeleteCount, U64) \
  F(fileModifyCount, U64) \
  F(fileDeleteCount, U64) \
  F(bytesTransferred, U64) \
  F(bytesTotal, U64) \
  F(discoveryComplete, BOOL)
#define MURV_FIELDS_MurvRevisionCommitProgressEventData(F, O) F(count, NESTED(MurvRevisionCommitCountData))
#define MURV_FIELDS_MurvRevisionCommitEndEventData(F, O) F(count, NESTED(MurvRevisionCommitCountData))
#define MURV_FIELDS_MurvRevisionCommitRevisionEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(parent, HASH) \
  F(parentOther, HASH)
#define MURV_FIELDS_MurvRevisionCommitStatsEventData(F, O) \
  F(files, NESTED(MurvCommitFileStatsData)) \
  F(fragments, NESTED(FragmentWriteCounts))
#define MURV_FIELDS_MurvFragmentWriteEventData(F, O) F(fragment, NESTED(Fragment)) F(deduplicated, U8)
#define MURV_FIELDS_MurvRevisionHistoryEventData(F, O) F(repository, ID16) F(branch, ID16)
#define MURV_FIELDS_MurvRevisionHistoryEntryEventData(F, O) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(parent, HASH_PAIR)
#define MURV_FIELDS_MurvRevisionInfoEventData(F, O) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(parent, HASH_PAIR)
#define MURV_FIELDS_MurvRevisionInfoDeltaEventData(F, O) \
  F(path, TEXT) \
  F(size, U64) \
  F(action, ENUM(MurvChangeAction)) \
  F(flagModify, BOOL) \
  F(flagMerged, BOOL) \
  F(flagFile, BOOL) \
  F(fromPath, TEXT)
#define MURV_FIELDS_MurvRevisionFindEventData(F, O) F(signature, HASH)
#define MURV_FIELDS_MurvRevisionBisectEventData(F, O) \
  F(startRevisionNumber, U64) \
  F(targetRevisionNumber, U64) \
  F(endRevisionNumber, U64) \
  F(done, BOOL)
#define MURV_FIELDS_MurvRevisionResolveEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(target, ENUM(MurvRevisionResolveTarget)) \
  F(revisionNumber, U64) \
  F(revision, HASH) \
  F(remote, U8) \
  F(local, U8)
#define MURV_FIELDS_MurvRevisionRestoreFileBeginEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvRevisionRestoreFileEndEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvRevisionRestoreSyncBeginEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvRevisionRestoreSyncEndEventData(F, O) F(count, USIZE)
#define MURV_FIELDS_MurvRevisionRestoreFragmentBeginEventData(F, O) F(fragments, U64)
#define MURV_FIELDS_MurvRevisionRestoreFragmentEndEventData(F, O) F(fragments, U64)
#define MURV_FIELDS_MurvRevisionRestoreFileEventData(F, O) \
  F(path, TEXT) \
  F(action, ENUM(MurvChangeAction)) \
  F(size, U64) \
  F(isFile, BOOL) \
  F(isDirectory, BOOL) \
  F(isModule, BOOL)
#define MURV_FIELDS_MurvRevisionRestoreFragmentProgressEventData(F, O) F(complete, U64) F(count, U64)
#define MURV_FIELDS_MurvRevisionRestoreRevisionEventData(F, O) F(revision, HASH) F(revisionNumber, U64)
#define MURV_FIELDS_MurvRevisionSyncProgressEventData(F, O) \
  F(fileUpdate, USIZE) \
  F(fileUpdateTotal, USIZE) \
  F(fileDelete, USIZE) \
  F(fileDeleteTotal, USIZE) \
  F(fileAutomerge, USIZE) \
  F(fileConflict, USIZE) \
  F(bytesUpdate, U64) \
  F(bytesUpdateTotal, U64) \
  F(discoveryComplete, BOOL)
#define MURV_FIELDS_MurvCherryPickStartEndEventData(F, O) \
  F(stats, NESTED(MurvRevisionSyncProgressEventData)) \
  F(signature, HASH) \
  F(hasConflicts, U8)
#define MURV_FIELDS_MurvRevertStartEndEventData(F, O) \
  F(stats, NESTED(MurvRevisionSyncProgressEventData)) \
  F(signature, HASH) \
  F(hasConflicts, U8)
#define MURV_FIELDS_MurvRevisionSyncTargetEventData(F, O) \
  F(remote, TEXT) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(branchName, TEXT) \
  F(sourceRevision, HASH) \
  F(sourceRevisionNumber, U64) \
  F(targetRevision, HASH) \
  F(targetRevisionNumber, U64) \
  F(isLatest, U8) \
  F(local, U8) \
  F(remoteAvailable, U8) \
  F(remoteAuthorized, U8)
#define MURV_FIELDS_MurvRevisionSyncFileEventData(F, O) \
  F(path, TEXT) \
  F(size, U64) \
  F(action, ENUM(MurvChangeAction)) \
  F(flagFile, U8)
#define MURV_FIELDS_MurvRevisionSyncRevisionEventData(F, O) \
  F(branch, ID16) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(flagMerge, BOOL) \
  F(flagConflict, BOOL)
#define MURV_FIELDS_MurvRevisionDiffFileEventData(F, O) \
  F(path, TEXT) \
  F(action, ENUM(MurvChangeAction)) \
  F(oldIsFile, U8) \
  F(newIsFile, U8) \
  F(oldAddress, ADDRESS) \
  F(newAddress, ADDRESS) \
  F(fromPath, TEXT)
#define MURV_FIELDS_MurvRevisionCherryPickAbortArgs(F, O) 
#define MURV_FIELDS_MurvRevisionRevertAbortArgs(F, O) 
#define MURV_FIELDS_MurvRevisionMetadataClearArgs(F, O) 
#define MURV_FIELDS_MurvNotificationSubscribeArgs(F, O) 
#define MURV_FIELDS_MurvNotificationUnsubscribeArgs(F, O) 
#define MURV_FIELDS_MurvRevisionCherryPickUnresolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionCherryPickRestartArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionCherryPickResolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionCherryPickResolveMineArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionCherryPickResolveTheirsArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertUnresolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertRestartArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertResolveArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertResolveMineArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvRevisionRevertResolveTheirsArgs(F, O) F(paths, TEXTS)

#define MURV_RECORDS_REVISION(X) \
  X(MurvRevisionCommitArgs) \
  X(MurvRevisionSyncArgs) \
  X(MurvRepositoryCloneArgs) \
  X(MurvRevisionAmendArgs) \
  X(MurvRevisionRestoreArgs) \
  X(MurvRevisionHistoryArgs) \
  X(MurvRevisionInfoArgs) \
  X(MurvRevisionFindArgs) \
  X(MurvRevisionDiffArgs) \
  X(MurvRevisionBisectArgs) \
  X(MurvRevisionMetadataGetArgs) \
  X(MurvRevisionMetadataListArgs) \
  X(MurvRevisionMetadataSetArgs) \
  X(MurvRevisionCherryPickArgs) \
  X(MurvRevisionRevertArgs) \
  X(MurvAuthUserInfoArgs) \
  X(MurvAuthLoginWithTokenArgs) \
  X(MurvAuthLoginInteractiveArgs) \
  X(MurvAuthListArgs) \
  X(MurvAuthLogoutArgs) \
  X(MurvAuthClearArgs) \
  X(MurvAuthLocalUserInfoArgs) \
  X(MurvAuthUrlEventData) \
  X(MurvAuthUserInfoEventData) \
  X(MurvAuthUserTokenEventData) \
  X(MurvAuthIdentityEventData) \
  X(MurvNotificationBranchCreatedEventData) \
  X(MurvNotificationBranchDeletedEventData) \
  X(MurvNotificationBranchPushedEventData) \
  X(MurvNotificationResourceLockedEventData) \
  X(MurvNotificationResourceUnlockedEventData) \
  X(MurvNotificationSubscribedEventData) \
  X(MurvNotificationUnsubscribedEventData) \
  X(MurvRevisionCommitBeginEventData) \
  X(MurvRevisionCommitCountData) \
  X(MurvRevisionCommitProgressEventData) \
  X(MurvRevisionCommitEndEventData) \
  X(MurvRevisionCommitRevisionEventData) \
  X(MurvRevisionCommitStatsEventData) \
  X(MurvFragmentWriteEventData) \
  X(MurvRevisionHistoryEventData) \
  X(MurvRevisionHistoryEntryEventData) \
  X(MurvRevisionInfoEventData) \
  X(MurvRevisionInfoDeltaEventData) \
  X(MurvRevisionFindEventData) \
  X(MurvRevisionBisectEventData) \
  X(MurvRevisionResolveEventData) \
  X(MurvRevisionRestoreFileBeginEventData) \
  X(MurvRevisionRestoreFileEndEventData) \
  X(MurvRevisionRestoreSyncBeginEventData) \
  X(MurvRevisionRestoreSyncEndEventData) \
  X(MurvRevisionRestoreFragmentBeginEventData) \
  X(MurvRevisionRestoreFragmentEndEventData) \
  X(MurvRevisionRestoreFileEventData) \
  X(MurvRevisionRestoreFragmentProgressEventData) \
  X(MurvRevisionRestoreRevisionEventData) \
  X(MurvRevisionSyncProgressEventData) \
  X(MurvCherryPickStartEndEventData) \
  X(MurvRevertStartEndEventData) \
  X(MurvRevisionSyncTargetEventData) \
  X(MurvRevisionSyncFileEventData) \
  X(MurvRevisionSyncRevisionEventData) \
  X(MurvRevisionDiffFileEventData) \
  X(MurvRevisionCherryPickAbortArgs) \
  X(MurvRevisionRevertAbortArgs) \
  X(MurvRevisionMetadataClearArgs) \
  X(MurvNotificationSubscribeArgs) \
  X(MurvNotificationUnsubscribeArgs) \
  X(MurvRevisionCherryPickUnresolveArgs) \
  X(MurvRevisionCherryPickRestartArgs) \
  X(MurvRevisionCherryPickResolveArgs) \
  X(MurvRevisionCherryPickResolveMineArgs) \
  X(MurvRevisionCherryPickResolveTheirsArgs) \
  X(MurvRevisionRevertUnresolveArgs) \
  X(MurvRevisionRevertRestartArgs) \
  X(MurvRevisionRevertResolveArgs) \
  X(MurvRevisionRevertResolveMineArgs) \
  X(MurvRevisionRevertResolveTheirsArgs)
