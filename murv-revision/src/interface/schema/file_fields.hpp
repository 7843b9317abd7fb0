#pragma once

// Field lists of the file records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvFileStageArgs(F, O) F(paths, TEXTS) F(case_change, U32) F(scan, U8)
#define MURV_FIELDS_MurvFileStageMergeArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvFileUnstageArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvFileDirtyArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvFileHashArgs(F, O) F(paths, TEXTS)
#define MURV_FIELDS_MurvFileStageMoveArgs(F, O) F(from_path, TEXT) F(to_path, TEXT)
#define MURV_FIELDS_MurvFileDirtyMoveArgs(F, O) F(from_path, TEXT) F(to_path, TEXT)
#define MURV_FIELDS_MurvFileDirtyCopyArgs(F, O) F(from_path, TEXT) F(to_path, TEXT)
#define MURV_FIELDS_MurvFileResetArgs(F, O) F(paths, TEXTS) F(revision, TEXT) F(purge, U8)
#define MURV_FIELDS_MurvFileResetToLastMergedArgs(F, O) \
  F(paths, TEXTS) \
  F(branch, TEXT) \
  F(purge, U8) \
  O(merge_side, U32)
#define MURV_FIELDS_MurvFileDiffArgs(F, O) \
  F(paths, TEXTS) \
  F(source_revision, TEXT) \
  F(target_revision, TEXT) \
  F(diff3, U8) \
  F(context_lines, U32) \
  F(ignore_whitespace_eol, U8) \
  F(ignore_whitespace_inline, U8)
#define MURV_FIELDS_MurvFileInfoArgs(F, O) F(paths, TEXTS) F(revision, TEXT) F(local, U8) F(filtered, U8)
#define MURV_FIELDS_MurvFileHistoryArgs(F, O) \
  F(path, TEXT) \
  F(revision, TEXT) \
  F(branch, TEXT) \
  F(length, U32) \
  F(depth, U32)
#define MURV_FIELDS_MurvFileWriteArgs(F, O) F(address, TEXT) F(path, TEXT) F(revision, TEXT) F(output, TEXT)
#define MURV_FIELDS_MurvFileDumpArgs(F, O) F(address, TEXT) F(path, TEXT)
#define MURV_FIELDS_MurvFileObliterateArgs(F, O) F(address, TEXT) F(path, TEXT)
#define MURV_FIELDS_MurvFileMetadataGetArgs(F, O) F(revision, TEXT) F(path, TEXT) F(key, TEXT)
#define MURV_FIELDS_MurvFileMetadataListArgs(F, O) F(path, TEXT) F(revision, TEXT)
#define MURV_FIELDS_MurvFileMetadataClearArgs(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvFileMetadataSetArgs(F, O) \
  F(paths, TEXTS) \
  F(keys, TEXTS) \
  F(values, TEXTS) \
  F(formats, ENUMS(MurvMetadataFormat)) \
  F(entries, U32S)
#define MURV_FIELDS_MurvFileStageBeginEventData(F, O) F(pathCount, USIZE)
#define MURV_FIELDS_MurvFileStageCountData(F, O) \
  F(directoryModifyCount, U64) \
  F(directoryAddCount, U64) \
  F(directoryDeleteCount, U64) \
  F(directoryMoveCount, U64) \
  F(fileModifyCount, U64) \
  F(fileAddCount, U64) \
  F(fileDeleteCount, U64) \
  F(fileMoveCount, U64) \
  F(totalCount, U64)
#define MURV_FIELDS_MurvFileStageProgressEventData(F, O) F(count, NESTED(MurvFileStageCountData))
#define MURV_FIELDS_MurvFileStageEndEventData(F, O) F(count, NESTED(MurvFileStageCountData))
#define MURV_FIELDS_MurvFileStageRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvFileStageFileEventData(F, O) F(fromPath, TEXT) F(path, TEXT) F(action, ENUM(MurvChangeAction))
#define MURV_FIELDS_MurvFileDiffEventData(F, O) F(path, TEXT) F(patch, TEXT) F(action, ENUM(MurvChangeAction))
#define MURV_FIELDS_MurvFileWriteEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvFileUnstageBeginEventData(F, O) F(pathCount, USIZE)
#define MURV_FIELDS_MurvFileUnstageCountData(F, O) \
  F(directoryUnstagedCount, U64) \
  F(directoryDiscardedCount, U64) \
  F(fileUnstagedCount, U64) \
  F(fileDiscardedCount, U64) \
  F(totalCount, U64)
#define MURV_FIELDS_MurvFileUnstageProgressEventData(F, O) F(count, NESTED(MurvFileUnstageCountData))
#define MURV_FIELDS_MurvFileUnstageEndEventData(F, O) F(count, NESTED(MurvFileUnstageCountData))
#define MURV_FIELDS_MurvFileUnstageFileEventData(F, O) F(path, TEXT) F(action, ENUM(MurvChangeAction))
#define MURV_FIELDS_MurvFileUnstageRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvFileResetBeginEventData(F, O) F(pathCount, USIZE)
#define MURV_FIELDS_MurvFileResetCountData(F, O) \
  F(directoryResetCount, U64) \
  F(directoryDeleteCount, U64) \
  F(fileResetCount, U64) \
  F(fileDeleteCount, U64)
#define MURV_FIELDS_MurvFileResetProgressEventData(F, O) F(count, NESTED(MurvFileResetCountData))
#define MURV_FIELDS_MurvFileResetEndEventData(F, O) F(count, NESTED(MurvFileResetCountData))
#define MURV_FIELDS_MurvFileResetFileEventData(F, O) F(path, TEXT) F(action, ENUM(MurvChangeAction)) F(fromPath, TEXT)
#define MURV_FIELDS_MurvFileInfoEventData(F, O) \
  F(path, TEXT) \
  F(context, ID16) \
  F(hash, HASH) \
  F(isFile, BOOL) \
  F(isDir, BOOL) \
  F(flagModified, BOOL) \
  F(flagDeleted, BOOL) \
  F(flagAdded, BOOL) \
  F(flagConflict, BOOL) \
  F(mode, U16) \
  F(size, U64) \
  F(localSize, U64) \
  F(localHash, HASH) \
  F(filterSize, U64)
#define MURV_FIELDS_MurvFileHashEventData(F, O) F(path, TEXT) F(size, U64) F(hash, HASH)
#define MURV_FIELDS_MurvFileHistoryEventData(F, O) \
  F(path, TEXT) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(revisionNumber, U64) \
  F(parent, HASH_PAIR) \
  F(address, ADDRESS) \
  F(size, U64) \
  F(action, ENUM(MurvChangeAction)) \
  F(fromPath, TEXT)
#define MURV_FIELDS_MurvFileDumpEventData(F, O) \
  F(address, ADDRESS) \
  F(flags, U32) \
  F(sizePayload, U32) \
  F(sizeContent, U64) \
  F(matchMade, U8)
#define MURV_FIELDS_MurvFileObliterateEventData(F, O) F(address, ADDRESS) F(numFragments, USIZE) F(numPayloads, USIZE)
#define MURV_FIELDS_MurvFileDependencyAddArgs(F, O) \
  F(paths, TEXTS) \
  F(dependencies, TEXTS) \
  F(tags, TEXTS) \
  F(dep_counts, U32S) \
  F(tag_counts, U32S) \
  F(force, U8)
#define MURV_FIELDS_MurvFileDependencyRemoveArgs(F, O) \
  F(paths, TEXTS) \
  F(dependencies, TEXTS) \
  F(tags, TEXTS) \
  F(dep_counts, U32S) \
  F(tag_counts, U32S)
#define MURV_FIELDS_MurvFileDependencyListArgs(F, O) \
  F(paths, TEXTS) \
  F(revision, TEXT) \
  F(recursive, U8) \
  F(reverse, U8) \
  F(tags, TEXTS) \
  F(depth_limit, U32)
#define MURV_FIELDS_MurvFileDependencyAddBeginEventData(F, O) F(pathCount, U64) F(dependencyCount, U64)
#define MURV_FIELDS_MurvFileDependencyRemoveBeginEventData(F, O) F(pathCount, U64) F(dependencyCount, U64)
#define MURV_FIELDS_MurvFileDependencyAddEntryEventData(F, O) F(path, TEXT) F(dependency, TEXT) F(tags, TEXTS)
#define MURV_FIELDS_MurvFileDependencyRemoveEntryEventData(F, O) F(path, TEXT) F(dependency, TEXT) F(tags, TEXTS)
#define MURV_FIELDS_MurvFileDependencyAddEndEventData(F, O) F(addedCount, U64)
#define MURV_FIELDS_MurvFileDependencyRemoveEndEventData(F, O) F(removedCount, U64)
#define MURV_FIELDS_MurvFileDependencyListBeginEventData(F, O) F(fileCount, U64)
#define MURV_FIELDS_MurvFileDependencyListFileEventData(F, O) F(path, TEXT) F(entryCount, U64)
#define MURV_FIELDS_MurvFileDependencyListEntryEventData(F, O) F(path, TEXT) F(tags, TEXTS) F(depth, U32)
#define MURV_FIELDS_MurvFileDependencyListFileEndEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvFileDependencyListEndEventData(F, O) F(totalEntryCount, U64)
#define MURV_FIELDS_MurvDependencyResolveBeginEventData(F, O) F(rootCount, U64)
#define MURV_FIELDS_MurvDependencyResolveItemEventData(F, O) F(source, TEXT) F(target, TEXT) F(tags, TEXTS)
#define MURV_FIELDS_MurvDependencyResolveEndEventData(F, O) F(resolvedCount, U64)
#define MURV_FIELDS_MurvLockFileAcquireArgs(F, O) F(paths, TEXTS) F(branch, TEXT)
#define MURV_FIELDS_MurvLockFileStatusArgs(F, O) F(paths, TEXTS) F(branch, TEXT)
#define MURV_FIELDS_MurvLockFileQueryArgs(F, O) F(branch, TEXT) F(owner, TEXT) F(path, TEXT)
#define MURV_FIELDS_MurvLockFileReleaseArgs(F, O) F(paths, TEXTS) F(branch, TEXT) F(owner, TEXT) F(owner_id, TEXT)
#define MURV_FIELDS_MurvLockFileAcquireBeginEventData(F, O) F(count, U64) F(ignored, U8)
#define MURV_FIELDS_MurvLockFileAcquireEventData(F, O) F(path, TEXT)
#define MURV_FIELDS_MurvLockFileStatusBeginEventData(F, O) F(count, U64)
#define MURV_FIELDS_MurvLockFileStatusEventData(F, O) F(path, TEXT) F(owner, TEXT) F(lockedAt, U64)
#define MURV_FIELDS_MurvLockFileQueryBeginEventData(F, O) F(count, U64)
#define MURV_FIELDS_MurvLockFileQueryEventData(F, O) F(branch, ID16) F(path, TEXT) F(owner, TEXT) F(lockedAt, U64)
#define MURV_FIELDS_MurvLockFileReleaseBeginEventData(F, O) F(count, U64) F(notFound, U8)
#define MURV_FIELDS_MurvLockFileReleaseEventData(F, O) F(path, TEXT)

#define MURV_RECORDS_FILE(X) \
  X(MurvFileStageArgs) \
  X(MurvFileStageMergeArgs) \
  X(MurvFileUnstageArgs) \
  X(MurvFileDirtyArgs) \
  X(MurvFileHashArgs) \
  X(MurvFileStageMoveArgs) \
  X(MurvFileDirtyMoveArgs) \
  X(MurvFileDirtyCopyArgs) \
  X(MurvFileResetArgs) \
  X(MurvFileResetToLastMergedArgs) \
  X(MurvFileDiffArgs) \
  X(MurvFileInfoArgs) \
  X(MurvFileHistoryArgs) \
  X(MurvFileWriteArgs) \
  X(MurvFileDumpArgs) \
  X(MurvFileObliterateArgs) \
  X(MurvFileMetadataGetArgs) \
  X(MurvFileMetadataListArgs) \
  X(MurvFileMetadataClearArgs) \
  X(MurvFileMetadataSetArgs) \
  X(MurvFileStageBeginEventData) \
  X(MurvFileStageCountData) \
  X(MurvFileStageProgressEventData) \
  X(MurvFileStageEndEventData) \
  X(MurvFileStageRevisionEventData) \
  X(MurvFileStageFileEventData) \
  X(MurvFileDiffEventData) \
  X(MurvFileWriteEventData) \
  X(MurvFileUnstageBeginEventData) \
  X(MurvFileUnstageCountData) \
  X(MurvFileUnstageProgressEventData) \
  X(MurvFileUnstageEndEventData) \
  X(MurvFileUnstageFileEventData) \
  X(MurvFileUnstageRevisionEventData) \
  X(MurvFileResetBeginEventData) \
  X(MurvFileResetCountData) \
  X(MurvFileResetProgressEventData) \
  X(MurvFileResetEndEventData) \
  X(MurvFileResetFileEventData) \
  X(MurvFileInfoEventData) \
  X(MurvFileHashEventData) \
  X(MurvFileHistoryEventData) \
  X(MurvFileDumpEventData) \
  X(MurvFileObliterateEventData) \
  X(MurvFileDependencyAddArgs) \
  X(MurvFileDependencyRemoveArgs) \
  X(MurvFileDependencyListArgs) \
  X(MurvFileDependencyAddBeginEventData) \
  X(MurvFileDependencyRemoveBeginEventData) \
  X(MurvFileDependencyAddEntryEventData) \
  X(MurvFileDependencyRemoveEntryEventData) \
  X(MurvFileDependencyAddEndEventData) \
  X(MurvFileDependencyRemoveEndEventData) \
  X(MurvFileDependencyListBeginEventData) \
  X(MurvFileDependencyListFileEventData) \
  X(MurvFileDependencyListEntryEventData) \
  X(MurvFileDependencyListFileEndEventData) \
  X(MurvFileDependencyListEndEventData) \
  X(MurvDependencyResolveBeginEventData) \
  X(MurvDependencyResolveItemEventData) \
  X(MurvDependencyResolveEndEventData) \
  X(MurvLockFileAcquireArgs) \
  X(MurvLockFileStatusArgs) \
  X(MurvLockFileQueryArgs) \
  X(MurvLockFileReleaseArgs) \
  X(MurvLockFileAcquireBeginEventData) \
  X(MurvLockFileAcquireEventData) \
  X(MurvLockFileStatusBeginEventData) \
  X(MurvLockFileStatusEventData) \
  X(MurvLockFileQueryBeginEventData) \
  X(MurvLockFileQueryEventData) \
  X(MurvLockFileReleaseBeginEventData) \
  X(MurvLockFileReleaseEventData)
