#pragma once

// Field lists of the tree records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvRevisionTreeLoadedEventData(F, O) F(handleId, U64)
#define MURV_FIELDS_MurvRevisionTreeInfoEventData(F, O) \
  F(id, U64) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(parent, HASH_PAIR) \
  F(creationTimestamp, I64) \
  F(authorIdentity, TEXT) \
  F(metadataKeyCount, U32) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeChildEventData(F, O) \
  F(id, U64) \
  F(nodeId, U32) \
  F(name, TEXT) \
  F(parentId, U32) \
  F(kind, U32) \
  F(stagedAction, U32) \
  F(mode, U16) \
  F(size, U64) \
  F(address, ADDRESS) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeNodeInfoEventData(F, O) \
  F(id, U64) \
  F(nodeId, U32) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(name, TEXT) \
  F(parentId, U32) \
  F(kind, U32) \
  F(stagedAction, U32) \
  F(mode, U16) \
  F(size, U64) \
  F(address, ADDRESS) \
  F(fileId, ID16) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeNodePathEventData(F, O) \
  F(id, U64) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(path, TEXT) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeListChildrenBeginEventData(F, O) \
  F(id, U64) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeResolvePathCompleteEventData(F, O) \
  F(id, U64) \
  F(nodeId, U32) \
  F(repository, ID16) \
  F(revision, HASH) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeMetadataGetCompleteEventData(F, O) \
  F(entryId, U64) \
  F(key, TEXT) \
  F(value, METADATA) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeCommitCompleteEventData(F, O) \
  F(id, U64) \
  F(revisionHash, HASH) \
  F(newTipHash, HASH) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeAddCompleteEventData(F, O) \
  F(entryId, U64) \
  F(nodeId, U32) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeModifyCompleteEventData(F, O) \
  F(entryId, U64) \
  F(nodeId, U32) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeMoveCompleteEventData(F, O) \
  F(entryId, U64) \
  F(nodeId, U32) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeDeleteCompleteEventData(F, O) \
  F(entryId, U64) \
  F(nodeCount, U64) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeMetadataSetCompleteEventData(F, O) \
  F(entryId, U64) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeMetadataClearCompleteEventData(F, O) \
  F(entryId, U64) \
  F(removed, U8) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeCloseCompleteEventData(F, O) \
  F(id, U64) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvRevisionTreeBatchCompleteEventData(F, O) \
  F(batchId, U64) \
  F(errorCode, ENUM(MurvRevisionTreeErrorCode))
#define MURV_FIELDS_MurvEvictionBeginEventData(F, O) F(targetFragments, U64)
#define MURV_FIELDS_MurvEvictionProgressEventData(F, O) F(evicted, U64)
#define MURV_FIELDS_MurvEvictionEndEventData(F, O) F(totalEvicted, U64)
#define MURV_FIELDS_MurvCompactionBeginEventData(F, O) F(targetBytes, U64)
#define MURV_FIELDS_MurvCompactionProgressEventData(F, O) F(compactedBytes, U64)
#define MURV_FIELDS_MurvCompactionEndEventData(F, O) F(totalCompactedBytes, U64)
#define MURV_FIELDS_MurvProgressEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvCherryPickAbortEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvRevertAbortEndEventData(F, O) F(unused, U32)
#define MURV_FIELDS_MurvLogEventData(F, O) \
  F(level, ENUM(MurvLogLevel)) \
  F(category, U32) \
  F(timestamp, U64) \
  F(location, TEXT) \
  F(message, TEXT)
#define MURV_FIELDS_MurvCherryPickStartBeginEventData(F, O) F(branch, ID16) F(revision, HASH) F(revisionNumber, U64)
#define MURV_FIELDS_MurvRevisionTreeCommitOptions(F, O) F(remote_write, U8)
#define MURV_FIELDS_MurvRevisionTreeLoadArgs(F, O) \
  F(store, NESTED(MurvStore)) \
  F(repository, ID16) \
  F(revision_hash, HASH)
#define MURV_FIELDS_MurvRevisionTreeCloseArgs(F, O) F(id, U64) F(handle, NESTED(MurvRevisionTree))
#define MURV_FIELDS_MurvRevisionTreeInfoArgs(F, O) F(id, U64) F(handle, NESTED(MurvRevisionTree))
#define MURV_FIELDS_MurvRevisionTreeResolvePathArgs(F, O) F(id, U64) F(handle, NESTED(MurvRevisionTree)) F(path, TEXT)
#define MURV_FIELDS_MurvRevisionTreeListChildrenArgs(F, O) \
  F(id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(parent_node_id, U32)
#define MURV_FIELDS_MurvRevisionTreeNodeInfoArgs(F, O) F(id, U64) F(handle, NESTED(MurvRevisionTree)) F(node_id, U32)
#define MURV_FIELDS_MurvRevisionTreeNodePathArgs(F, O) F(id, U64) F(handle, NESTED(MurvRevisionTree)) F(node_id, U32)
#define MURV_FIELDS_MurvRevisionTreeCommitArgs(F, O) \
  F(id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(options, NESTED(MurvRevisionTreeCommitOptions))
#define MURV_FIELDS_MurvRevisionTreeAddEntry(F, O) \
  F(entry_id, U64) \
  F(parent_node_id, U32) \
  F(parent_entry_index, U32) \
  F(name, TEXT) \
  F(kind, U32) \
  F(mode, U16) \
  F(size, U64) \
  F(address, ADDRESS)
#define MURV_FIELDS_MurvRevisionTreeDeleteEntry(F, O) F(entry_id, U64) F(node_id, U32)
#define MURV_FIELDS_MurvRevisionTreeModifyEntry(F, O) \
  F(entry_id, U64) \
  F(node_id, U32) \
  F(mode, U16) \
  F(size, U64) \
  F(address, ADDRESS)
#define MURV_FIELDS_MurvRevisionTreeMoveEntry(F, O) \
  F(entry_id, U64) \
  F(node_id, U32) \
  F(destination_parent_id, U32) \
  F(dst_name, TEXT)
#define MURV_FIELDS_MurvRevisionTreeMetadataGetEntry(F, O) F(entry_id, U64) F(key, TEXT)
#define MURV_FIELDS_MurvRevisionTreeMetadataClearEntry(F, O) F(entry_id, U64) F(key, TEXT)
#define MURV_FIELDS_MurvRevisionTreeAddArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeAddEntry))
#define MURV_FIELDS_MurvRevisionTreeDeleteArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeDeleteEntry))
#define MURV_FIELDS_MurvRevisionTreeModifyArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeModifyEntry))
#define MURV_FIELDS_MurvRevisionTreeMoveArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeMoveEntry))
#define MURV_FIELDS_MurvRevisionTreeMetadataClearArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeMetadataClearEntry))
#define MURV_FIELDS_MurvRevisionTreeMetadataGetArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(include_revision, U8) \
  F(entries, LIST(MurvRevisionTreeMetadataGetEntry))
#define MURV_FIELDS_MurvRevisionTreeMetadataSetEntry(F, O) F(entry_id, U64) F(key, TEXT) F(value, METADATA)
#define MURV_FIELDS_MurvRevisionTreeMetadataSetArgs(F, O) \
  F(batch_id, U64) \
  F(handle, NESTED(MurvRevisionTree)) \
  F(entries, LIST(MurvRevisionTreeMetadataSetEntry))

#define MURV_RECORDS_TREE(X) \
  X(MurvRevisionTreeLoadedEventData) \
  X(MurvRevisionTreeInfoEventData) \
  X(MurvRevisionTreeChildEventData) \
  X(MurvRevisionTreeNodeInfoEventData) \
  X(MurvRevisionTreeNodePathEventData) \
  X(MurvRevisionTreeListChildrenBeginEventData) \
  X(MurvRevisionTreeResolvePathCompleteEventData) \
  X(MurvRevisionTreeMetadataGetCompleteEventData) \
  X(MurvRevisionTreeCommitCompleteEventData) \
  X(MurvRevisionTreeAddCompleteEventData) \
  X(MurvRevisionTreeModifyCompleteEventData) \
  X(MurvRevisionTreeMoveCompleteEventData) \
  X(MurvRevisionTreeDeleteCompleteEventData) \
  X(MurvRevisionTreeMetadataSetCompleteEventData) \
  X(MurvRevisionTreeMetadataClearCompleteEventData) \
  X(MurvRevisionTreeCloseCompleteEventData) \
  X(MurvRevisionTreeBatchCompleteEventData) \
  X(MurvEvictionBeginEventData) \
  X(MurvEvictionProgressEventData) \
  X(MurvEvictionEndEventData) \
  X(MurvCompactionBeginEventData) \
  X(MurvCompactionProgressEventData) \
  X(MurvCompactionEndEventData) \
  X(MurvProgressEventData) \
  X(MurvEndEventData) \
  X(MurvCherryPickAbortEndEventData) \
  X(MurvRevertAbortEndEventData) \
  X(MurvLogEventData) \
  X(MurvCherryPickStartBeginEventData) \
  X(MurvRevisionTreeCommitOptions) \
  X(MurvRevisionTreeLoadArgs) \
  X(MurvRevisionTreeCloseArgs) \
  X(MurvRevisionTreeInfoArgs) \
  X(MurvRevisionTreeResolvePathArgs) \
  X(MurvRevisionTreeListChildrenArgs) \
  X(MurvRevisionTreeNodeInfoArgs) \
  X(MurvRevisionTreeNodePathArgs) \
  X(MurvRevisionTreeCommitArgs) \
  X(MurvRevisionTreeAddEntry) \
  X(MurvRevisionTreeDeleteEntry) \
  X(MurvRevisionTreeModifyEntry) \
  X(MurvRevisionTreeMoveEntry) \
  X(MurvRevisionTreeMetadataGetEntry) \
  X(MurvRevisionTreeMetadataClearEntry) \
  X(MurvRevisionTreeAddArgs) \
  X(MurvRevisionTreeDeleteArgs) \
  X(MurvRevisionTreeModifyArgs) \
  X(MurvRevisionTreeMoveArgs) \
  X(MurvRevisionTreeMetadataClearArgs) \
  X(MurvRevisionTreeMetadataGetArgs) \
  X(MurvRevisionTreeMetadataSetEntry) \
  X(MurvRevisionTreeMetadataSetArgs)
