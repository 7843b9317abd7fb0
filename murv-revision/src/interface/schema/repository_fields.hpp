#pragma once

// Field lists of the repository records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvGlobalArgs(F, O) \
  F(repository_path, TEXT) \
  F(working_directory, TEXT) \
  F(correlation_id, TEXT) \
  F(identity, TEXT) \
  F(force, U8) \
  F(offline, U8) \
  F(local, U8) \
  F(remote, U8) \
  F(dry_run, U8) \
  F(max_connections, U32) \
  F(search_limit, U32) \
  F(search_nearest, U8) \
  F(no_gc, U8) \
  F(in_memory, U8) \
  F(file_count_limit, U64) \
  F(file_size_limit, U64) \
  F(compress_task_limit, U64) \
  F(store_keep_alive, U8) \
  F(store_keep_alive_seconds, U64) \
  F(sync_data, U8) \
  F(cache, U8) \
  F(identity_token, TEXT) \
  F(access_token, TEXT) \
  F(stats, U32) \
  F(event_interval_ms, U64)
#define MURV_FIELDS_MurvServiceSetExecutableArgs(F, O) F(executable, TEXT)
#define MURV_FIELDS_MurvServiceSetUseAutomaticallyArgs(F, O) F(enabled, U8)
#define MURV_FIELDS_MurvRepositoryStatusArgs(F, O) \
  F(staged, U8) \
  F(scan, U8) \
  F(check_dirty, U8) \
  F(reset, U8) \
  F(sync_point, U8) \
  F(revision_only, U8) \
  F(count, U8) \
  F(paths, TEXTS)
#define MURV_FIELDS_MurvRepositoryStatusFileEventData(F, O) \
  F(path, TEXT) \
  F(size, U64) \
  F(action, ENUM(MurvChangeAction)) \
  F(type, ENUM(MurvNodeType)) \
  F(flagStaged, BOOL) \
  F(flagMerged, BOOL) \
  F(flagConflict, BOOL) \
  F(flagConflictUnresolved, BOOL) \
  F(flagConflictAutomerged, BOOL) \
  F(flagConflictMine, BOOL) \
  F(flagConflictTheirs, BOOL) \
  F(flagDirty, BOOL) \
  F(fromPath, TEXT)
#define MURV_FIELDS_MurvRepositoryStatusCountEventData(F, O) F(directories, U64) F(files, U64)
#define MURV_FIELDS_MurvRepositoryStatusSummaryEventData(F, O) \
  F(adds, U64) \
  F(deletes, U64) \
  F(modifies, U64) \
  F(moves, U64) \
  F(copies, U64) \
  F(hashChecks, U64) \
  F(mtimeMatches, U64)
#define MURV_FIELDS_MurvRepositoryVerifyFragmentArgs(F, O) F(hash, TEXT) F(context, TEXT) F(heal, U8)
#define MURV_FIELDS_MurvRepositoryVerifyFragmentMatchEventData(F, O) \
  F(slot, U32) \
  F(index, U32) \
  F(repository, ID16) \
  F(addressHash, HASH) \
  F(addressContext, ID16) \
  F(flags, U32) \
  F(sizePayload, U32) \
  F(sizeContent, U64) \
  F(packOffset, U32) \
  F(packFile, U32) \
  F(lastAccess, U64)
#define MURV_FIELDS_MurvRepositoryVerifyFragmentEventData(F, O) \
  F(hash, HASH) \
  F(groupIndex, U32) \
  F(bucketIndex, U32) \
  F(indexPath, TEXT) \
  F(entryCount, U32) \
  F(packfileEntryCount, U32) \
  F(matchCount, U32) \
  F(matches, LIST(MurvRepositoryVerifyFragmentMatchEventData)) \
  F(error, TEXT)
#define MURV_FIELDS_MurvRepositoryVerifyFragmentRemoteEventData(F, O) \
  F(addressHash, HASH) \
  F(addressContext, ID16) \
  F(corrupted, U8) \
  F(healed, U8) \
  F(error, TEXT)
#define MURV_FIELDS_MurvRepositoryCloneBeginEventData(F, O) \
  F(repository, ID16) \
  F(branch, TEXT) \
  F(revision, HASH) \
  F(path, TEXT)
#define MURV_FIELDS_MurvRepositoryCloneCountData(F, O) \
  F(fileComplete, U64) \
  F(fileRetain, U64) \
  F(fileReplace, U64) \
  F(fileCount, U64) \
  F(fileInflight, U64) \
  F(fragmentInflight, U64) \
  F(bytesTransferred, U64) \
  F(bytesTotal, U64) \
  F(discoveryComplete, BOOL)
#define MURV_FIELDS_MurvRepositoryCloneProgressEventData(F, O) F(count, NESTED(MurvRepositoryCloneCountData))
#define MURV_FIELDS_MurvRepositoryCloneEndEventData(F, O) \
  F(branch, TEXT) \
  F(revision, HASH) \
  F(count, NESTED(MurvRepositoryCloneCountData))
#define MURV_FIELDS_MurvRepositoryVerifyStateArgs(F, O) F(path, TEXT) F(heal, U8)
#define MURV_FIELDS_MurvRepositoryVerifyStateBeginEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvRepositoryVerifyStateEndEventData(F, O) F(healedStagedState, HASH)
#define MURV_FIELDS_MurvRepositoryDumpArgs(F, O) F(revision, TEXT) F(path, TEXT) F(max_depth, U64)
#define MURV_FIELDS_MurvRepositoryDumpBeginEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvRepositoryStateDumpEventData(F, O) \
  F(revisionNumber, U64) \
  F(revision, HASH) \
  F(treeHash, HASH) \
  F(treeSize, U64)
#define MURV_FIELDS_MurvRepositoryStateDumpNodeEventData(F, O) \
  F(name, TEXT) \
  F(id, U32) \
  F(parent, U32) \
  F(sibling, U32) \
  F(mode, U16) \
  F(size, U64) \
  F(flags, U16) \
  F(typeData, TEXT)
#define MURV_FIELDS_MurvRepositoryDumpEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvCommitFileStatsData(F, O) \
  F(added, U64) \
  F(modified, U64) \
  F(deleted, U64) \
  F(moved, U64) \
  F(copied, U64) \
  F(directoriesDeleted, U64) \
  F(filesRead, U64) \
  F(bytesTransferred, U64) \
  F(files, U64) \
  F(fileBytes, U64)
#define MURV_FIELDS_FragmentWriteCounts(F, O) \
  F(fragmentsProduced, U64) \
  F(fragmentContentBytes, U64) \
  F(fragmentsDeduplicated, U64) \
  F(deduplicatedContentBytes, U64) \
  F(fragmentsProcessed, U64) \
  F(processedContentBytes, U64) \
  F(dataFragments, U64) \
  F(dataPayloadBytes, U64) \
  F(dataContentBytes, U64) \
  F(fragmentlists, U64) \
  F(fragmentlistPayloadBytes, U64) \
  F(noPayloadFragments, U64) \
  F(noPayloadContentBytes, U64) \
  F(localWrites, U64) \
  F(localMetadataWrites, U64) \
  F(localPayloadWrites, U64) \
  F(localPayloadBytes, U64) \
  F(remoteWrites, U64) \
  F(remoteCopyWrites, U64) \
  F(remotePutWrites, U64) \
  F(remotePutBytes, U64) \
  F(remoteAlreadyDurable, U64) \
  F(localOnlyWrites, U64) \
  F(remoteUploadFailed, U64)
#define MURV_FIELDS_MurvRepositoryCreateArgs(F, O) \
  F(repository_url, TEXT) \
  F(description, TEXT) \
  F(id, TEXT) \
  F(vfs, ENUM(MurvVfsType)) \
  F(use_shared_store, ENUM(MurvSharedStoreUse)) \
  F(shared_store_path, TEXT)
#define MURV_FIELDS_MurvRepositoryDeleteArgs(F, O) F(repository_url, TEXT)
#define MURV_FIELDS_MurvRepositoryListArgs(F, O) F(url, TEXT)
#define MURV_FIELDS_MurvRepositoryInfoArgs(F, O) F(repository_url, TEXT)
#define MURV_FIELDS_MurvRepositoryCreateEventData(F, O) F(id, ID16) F(name, TEXT) F(path, TEXT)
#define MURV_FIELDS_MurvRepositoryListEntryEventData(F, O) F(id, ID16) F(name, TEXT)
#define MURV_FIELDS_MurvRepositoryDataEventData(F, O) \
  F(remoteUrl, TEXT) \
  F(id, ID16) \
  F(instanceId, NESTED(InstanceId)) \
  F(name, TEXT) \
  F(description, TEXT) \
  F(defaultBranch, ID16) \
  F(defaultBranchName, TEXT) \
  F(creator, TEXT) \
  F(created, U64)
#define MURV_FIELDS_MurvSharedStoreCreateArgs(F, O) F(remote_url, TEXT) F(path, TEXT) F(make_default, U8)
#define MURV_FIELDS_MurvSharedStoreListArgs(F, O) F(include_instances, U8)
#define MURV_FIELDS_MurvSharedStoreSetUseAutomaticallyArgs(F, O) F(enabled, U8)
#define MURV_FIELDS_MurvSharedStoreCreateEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvSharedStoreInfoEventData(F, O) \
  F(useAutomatically, U8) \
  F(remoteUrls, TEXTS) \
  F(paths, TEXTS) \
  F(exists, BYTES)
#define MURV_FIELDS_MurvSharedStoreListItem(F, O) \
  F(remoteUrl, TEXT) \
  F(storePath, TEXT) \
  F(instancePaths, TEXTS) \
  F(instanceIds, LIST(InstanceId))
#define MURV_FIELDS_MurvSharedStoreListEventData(F, O) F(stores, LIST(MurvSharedStoreListItem))
#define MURV_FIELDS_MurvRepositoryMetadataGetArgs(F, O) F(key, TEXT)
#define MURV_FIELDS_MurvRepositoryMetadataSetArgs(F, O) \
  F(keys, TEXTS) \
  F(values, TEXTS) \
  F(formats, ENUMS(MurvMetadataFormat))
#define MURV_FIELDS_MurvRepositoryMetadataClearArgs(F, O) F(keys, TEXTS)
#define MURV_FIELDS_MurvRepositoryConfigGetArgs(F, O) F(key, TEXT)
#define MURV_FIELDS_MurvRepositoryConfigGetEventData(F, O) F(key, TEXT) F(value, TEXT)
#define MURV_FIELDS_MurvRepositoryStatusRevisionEventData(F, O) \
  F(repository, ID16) \
  F(branch, ID16) \
  F(branchName, TEXT) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(revisionStaged, HASH) \
  F(revisionMerged, HASH) \
  F(revisionMergedParentBranch, HASH) \
  F(revisionLocal, HASH) \
  F(revisionLocalNumber, U64) \
  F(revisionRemote, HASH) \
  F(revisionRemoteNumber, U64) \
  F(isLocalAhead, U8) \
  F(isRemoteAhead, U8) \
  F(remoteAvailable, U8) \
  F(remoteAuthorized, U8) \
  F(remoteBranchExist, U8)
#define MURV_FIELDS_MurvRepositoryInstanceEventData(F, O) \
  F(instanceId, NESTED(InstanceId)) \
  F(path, TEXT) \
  F(branchName, TEXT) \
  F(branch, ID16) \
  F(revision, HASH) \
  F(stale, U8)
#define MURV_FIELDS_MurvRepositoryStoreImmutableQueryArgs(F, O) F(address, TEXT) F(recurse, U8)
#define MURV_FIELDS_MurvRepositoryFlushArgs(F, O) 
#define MURV_FIELDS_MurvRepositoryGcArgs(F, O) 
#define MURV_FIELDS_MurvRepositoryInstanceListArgs(F, O) 
#define MURV_FIELDS_MurvRepositoryInstancePruneArgs(F, O) 
#define MURV_FIELDS_MurvRepositoryUpdatePathArgs(F, O) 
#define MURV_FIELDS_MurvRepositoryReleaseArgs(F, O) 
#define MURV_FIELDS_MurvServiceStartArgs(F, O) 
#define MURV_FIELDS_MurvServiceStopArgs(F, O) 
#define MURV_FIELDS_MurvSharedStoreInfoArgs(F, O) 

#define MURV_RECORDS_REPOSITORY(X) \
  X(MurvGlobalArgs) \
  X(MurvServiceSetExecutableArgs) \
  X(MurvServiceSetUseAutomaticallyArgs) \
  X(MurvRepositoryStatusArgs) \
  X(MurvRepositoryStatusFileEventData) \
  X(MurvRepositoryStatusCountEventData) \
  X(MurvRepositoryStatusSummaryEventData) \
  X(MurvRepositoryVerifyFragmentArgs) \
  X(MurvRepositoryVerifyFragmentMatchEventData) \
  X(MurvRepositoryVerifyFragmentEventData) \
  X(MurvRepositoryVerifyFragmentRemoteEventData) \
  X(MurvRepositoryCloneBeginEventData) \
  X(MurvRepositoryCloneCountData) \
  X(MurvRepositoryCloneProgressEventData) \
  X(MurvRepositoryCloneEndEventData) \
  X(MurvRepositoryVerifyStateArgs) \
  X(MurvRepositoryVerifyStateBeginEventData) \
  X(MurvRepositoryVerifyStateEndEventData) \
  X(MurvRepositoryDumpArgs) \
  X(MurvRepositoryDumpBeginEventData) \
  X(MurvRepositoryStateDumpEventData) \
  X(MurvRepositoryStateDumpNodeEventData) \
  X(MurvRepositoryDumpEndEventData) \
  X(MurvCommitFileStatsData) \
  X(FragmentWriteCounts) \
  X(MurvRepositoryCreateArgs) \
  X(MurvRepositoryDeleteArgs) \
  X(MurvRepositoryListArgs) \
  X(MurvRepositoryInfoArgs) \
  X(MurvRepositoryCreateEventData) \
  X(MurvRepositoryListEntryEventData) \
  X(MurvRepositoryDataEventData) \
  X(MurvSharedStoreCreateArgs) \
  X(MurvSharedStoreListArgs) \
  X(MurvSharedStoreSetUseAutomaticallyArgs) \
  X(MurvSharedStoreCreateEventData) \
  X(MurvSharedStoreInfoEventData) \
  X(MurvSharedStoreListItem) \
  X(MurvSharedStoreListEventData) \
  X(MurvRepositoryMetadataGetArgs) \
  X(MurvRepositoryMetadataSetArgs) \
  X(MurvRepositoryMetadataClearArgs) \
  X(MurvRepositoryConfigGetArgs) \
  X(MurvRepositoryConfigGetEventData) \
  X(MurvRepositoryStatusRevisionEventData) \
  X(MurvRepositoryInstanceEventData) \
  X(MurvRepositoryStoreImmutableQueryArgs) \
  X(MurvRepositoryFlushArgs) \
  X(MurvRepositoryGcArgs) \
  X(MurvRepositoryInstanceListArgs) \
  X(MurvRepositoryInstancePruneArgs) \
  X(MurvRepositoryUpdatePathArgs) \
  X(MurvRepositoryReleaseArgs) \
  X(MurvServiceStartArgs) \
  X(MurvServiceStopArgs) \
  X(MurvSharedStoreInfoArgs)
