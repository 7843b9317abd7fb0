#pragma once

// Field lists of the storage records, one line per record in declaration order.

#include "murv-revision/src/interface/schema/enums.hpp"

#define MURV_FIELDS_MurvStorageRemoteConfig(F, O) F(remote_url, TEXT)
#define MURV_FIELDS_MurvStorageOpenArgs(F, O) \
  F(repository_path, TEXT) \
  F(in_memory, U8) \
  F(remote_config, NESTED(MurvStorageRemoteConfig)) \
  F(has_remote_config, U8) \
  F(skip_verify, U8) \
  F(cache_target_bytes, U64) \
  F(cache_target_fragments, U64)
#define MURV_FIELDS_MurvStorageCloseArgs(F, O) F(handle, NESTED(MurvStore))
#define MURV_FIELDS_MurvStorageFlushArgs(F, O) F(handle, NESTED(MurvStore))
#define MURV_FIELDS_MurvStorageOpenedEventData(F, O) F(handleId, U64)
#define MURV_FIELDS_MurvCompleteEventData(F, O) F(status, I32) O(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvCherryPickResolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvCherryPickUnresolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvRevertResolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvRevertUnresolveRevisionEventData(F, O) F(repository, ID16) F(revision, HASH)
#define MURV_FIELDS_MurvStorageMutableLoadItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key, HASH) \
  F(key_type, ENUM(MurvMutableKeyType))
#define MURV_FIELDS_MurvStorageMutableLoadArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageMutableLoadItem))
#define MURV_FIELDS_MurvStorageMutableStoreItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key, HASH) \
  F(value, HASH) \
  F(key_type, ENUM(MurvMutableKeyType))
#define MURV_FIELDS_MurvStorageMutableStoreArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageMutableStoreItem))
#define MURV_FIELDS_MurvStorageMutableCompareAndSwapItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key, HASH) \
  F(expected, HASH) \
  F(value, HASH) \
  F(key_type, ENUM(MurvMutableKeyType))
#define MURV_FIELDS_MurvStorageMutableCompareAndSwapArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageMutableCompareAndSwapItem))
#define MURV_FIELDS_MurvStorageMutableLoadItemCompleteEventData(F, O) \
  F(id, U64) \
  F(value, HASH) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageMutableStoreItemCompleteEventData(F, O) F(id, U64) F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageMutableCompareAndSwapItemCompleteEventData(F, O) \
  F(id, U64) \
  F(previous, HASH) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageMutableListItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key_type, ENUM(MurvMutableKeyType))
#define MURV_FIELDS_MurvStorageMutableListArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageMutableListItem))
#define MURV_FIELDS_MurvStorageMutableListEntryEventData(F, O) F(id, U64) F(key, HASH) F(value, HASH)
#define MURV_FIELDS_MurvStorageMutableListItemCompleteEventData(F, O) F(id, U64) F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageGetItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(address, ADDRESS) \
  F(offset, U64) \
  F(length, U64) \
  F(streaming, U8) \
  F(local_cache, U8) \
  F(data_out, BYTES_MUT)
#define MURV_FIELDS_MurvStorageGetArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStorageGetItem))
#define MURV_FIELDS_MurvStorageGetResolvedItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key, HASH) \
  F(context, ID16) \
  F(streaming, U8) \
  F(local_cache, U8) \
  F(data_out, BYTES_MUT)
#define MURV_FIELDS_MurvStorageGetResolvedArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageGetResolvedItem))
#define MURV_FIELDS_MurvStorageGetHeaderEventData(F, O) F(id, U64) F(address, ADDRESS) F(sizeContent, U64)
#define MURV_FIELDS_MurvStorageGetDataEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(offset, U64) \
  F(bytes, BYTES_VIEW)
#define MURV_FIELDS_MurvStorageGetItemCompleteEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageGetFileItem(F, O) \
  F(id, U64) \
  F(partition, HIDDEN(ID16)) \
  F(address, HIDDEN(ADDRESS)) \
  F(path, QUOTED(TEXT)) \
  F(offset, U64) \
  F(length, U64) \
  F(local_cache, HIDDEN(U8))
#define MURV_FIELDS_MurvStorageGetFileArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStorageGetFileItem))
#define MURV_FIELDS_MurvStorageGetFileResolvedItem(F, O) \
  F(id, U64) \
  F(partition, HIDDEN(ID16)) \
  F(key, HIDDEN(HASH)) \
  F(context, HIDDEN(ID16)) \
  F(path, QUOTED(TEXT)) \
  F(offset, U64) \
  F(length, U64) \
  F(local_cache, U8)
#define MURV_FIELDS_MurvStorageGetFileResolvedArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageGetFileResolvedItem))
#define MURV_FIELDS_MurvStoragePutItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(context, ID16) \
  F(data, BYTES_VIEW) \
  F(remote_write, U8) \
  F(local_cache, U8) \
  F(fixed_size_chunk, U64)
#define MURV_FIELDS_MurvStoragePutArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStoragePutItem))
#define MURV_FIELDS_MurvStoragePutResolvedItem(F, O) \
  F(id, U64) \
  F(partition, ID16) \
  F(key, HASH) \
  F(context, ID16) \
  F(data, BYTES_VIEW) \
  F(remote_write, U8) \
  F(local_cache, U8) \
  F(fixed_size_chunk, U64)
#define MURV_FIELDS_MurvStoragePutItemCompleteEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(error, NESTED(MurvErrorDetail)) \
  O(storedLocal, U8) \
  O(storedRemote, U8)
#define MURV_FIELDS_MurvStoragePutFileItem(F, O) \
  F(id, U64) \
  F(partition, HIDDEN(ID16)) \
  F(context, HIDDEN(ID16)) \
  F(path, QUOTED(TEXT)) \
  F(remote_write, U8) \
  F(local_cache, HIDDEN(U8)) \
  F(fixed_size_chunk, U64)
#define MURV_FIELDS_MurvStoragePutFileArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStoragePutFileItem))
#define MURV_FIELDS_MurvStoragePutFileResolvedItem(F, O) \
  F(id, U64) \
  F(partition, HIDDEN(ID16)) \
  F(key, HIDDEN(HASH)) \
  F(context, HIDDEN(ID16)) \
  F(path, QUOTED(TEXT)) \
  F(remote_write, U8) \
  F(local_cache, U8) \
  F(fixed_size_chunk, U64)
#define MURV_FIELDS_MurvStoragePutFileResolvedArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStoragePutFileResolvedItem))
#define MURV_FIELDS_MurvStorageUploadItem(F, O) F(id, U64) F(partition, ID16) F(address, ADDRESS)
#define MURV_FIELDS_MurvStorageUploadArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStorageUploadItem))
#define MURV_FIELDS_MurvStorageUploadItemCompleteEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(alreadyDurable, U8) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageCopyItem(F, O) \
  F(id, U64) \
  F(source_partition, ID16) \
  F(target_partition, ID16) \
  F(source_address, ADDRESS) \
  F(target_context, ID16)
#define MURV_FIELDS_MurvStorageCopyArgs(F, O) F(handle, NESTED(MurvStore)) F(items, LIST(MurvStorageCopyItem))
#define MURV_FIELDS_MurvStorageCopyItemCompleteEventData(F, O) \
  F(id, U64) \
  F(sourcePartition, ID16) \
  F(targetPartition, ID16) \
  F(sourceAddress, ADDRESS) \
  F(targetContext, ID16) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageObliterateItem(F, O) F(id, U64) F(partition, ID16) F(address, ADDRESS)
#define MURV_FIELDS_MurvStorageObliterateArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageObliterateItem))
#define MURV_FIELDS_MurvStorageGetMetadataItem(F, O) F(id, U64) F(partition, ID16) F(address, ADDRESS)
#define MURV_FIELDS_MurvStorageGetMetadataArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStorageGetMetadataItem))
#define MURV_FIELDS_MurvStorageObliterateItemCompleteEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(localSuccess, U8) \
  F(remoteSuccess, U8) \
  F(localSkipped, U8) \
  F(remoteSkipped, U8) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvStorageGetMetadataItemCompleteEventData(F, O) \
  F(id, U64) \
  F(address, ADDRESS) \
  F(fragment, NESTED(Fragment)) \
  F(error, NESTED(MurvErrorDetail))
#define MURV_FIELDS_MurvLinkAddArgs(F, O) \
  F(link, TEXT) \
  F(link_path, TEXT) \
  F(source_path, TEXT) \
  F(pin, TEXT) \
  F(disable_branching, U8)
#define MURV_FIELDS_MurvLinkInfoArgs(F, O) F(link_path, TEXT)
#define MURV_FIELDS_MurvLinkRemoveArgs(F, O) F(link_path, TEXT)
#define MURV_FIELDS_MurvLinkUpdateArgs(F, O) F(link_path, TEXT) F(pin, TEXT)
#define MURV_FIELDS_MurvLinkBranchCreateEventData(F, O) \
  F(linkPath, TEXT) \
  F(linkRepository, ID16) \
  F(branch, ID16) \
  F(revision, HASH) \
  F(reused, BOOL)
#define MURV_FIELDS_MurvLinkChangeEventData(F, O) \
  F(linkPath, TEXT) \
  F(linkRepository, ID16) \
  F(branch, ID16) \
  F(revision, HASH) \
  F(action, ENUM(MurvChangeAction))
#define MURV_FIELDS_MurvLinkEntryEventData(F, O) \
  F(link, ID16) \
  F(linkNode, U32) \
  F(linkPath, TEXT) \
  F(sourceNode, U32) \
  F(sourcePath, TEXT) \
  F(branch, ID16) \
  F(tracking, BOOL) \
  F(revision, HASH) \
  F(flags, U32)
#define MURV_FIELDS_MurvLinkInfoEventData(F, O) \
  F(entry, NESTED(MurvLinkEntryEventData)) \
  F(remoteRevision, HASH) \
  F(stagedState, ENUM(MurvLinkStagedState)) \
  F(stagedFileCount, U64)
#define MURV_FIELDS_MurvLinkStagedEntryEventData(F, O) F(path, TEXT) F(repository, ID16) F(stagedFileCount, U64)
#define MURV_FIELDS_MurvLayerAddArgs(F, O) \
  F(target_path, TEXT) \
  F(source_repository, TEXT) \
  F(source_path, TEXT) \
  F(metadata, TEXT)
#define MURV_FIELDS_MurvLayerRemoveArgs(F, O) F(target_path, TEXT) F(source_repository, TEXT) F(purge, U8)
#define MURV_FIELDS_MurvLayerAddEventData(F, O) \
  F(targetPath, TEXT) \
  F(sourceRepository, ID16) \
  F(sourcePath, TEXT) \
  F(metadata, TEXT) \
  F(revision, HASH)
#define MURV_FIELDS_MurvLayerEntryEventData(F, O) \
  F(targetPath, TEXT) \
  F(sourceRepository, ID16) \
  F(sourcePath, TEXT) \
  F(metadata, TEXT) \
  F(revision, HASH)
#define MURV_FIELDS_MurvLayerRemoveEventData(F, O) \
  F(targetPath, TEXT) \
  F(sourceRepository, ID16) \
  F(sourcePath, TEXT) \
  F(revision, HASH) \
  F(forced, U8) \
  F(purged, U8) \
  F(fileCount, U64) \
  F(directoryCount, U64) \
  F(modifiedCount, U64)
#define MURV_FIELDS_MurvLayerStagedEntryEventData(F, O) \
  F(targetPath, TEXT) \
  F(sourceRepository, ID16) \
  F(stagedFileCount, U64)
#define MURV_FIELDS_MurvLayerListArgs(F, O) 
#define MURV_FIELDS_MurvLayerListStagedArgs(F, O) 
#define MURV_FIELDS_MurvLinkListArgs(F, O) 
#define MURV_FIELDS_MurvLinkListStagedArgs(F, O) 
#define MURV_FIELDS_MurvStoragePutResolvedArgs(F, O) \
  F(handle, NESTED(MurvStore)) \
  F(items, LIST(MurvStoragePutResolvedItem))

#define MURV_RECORDS_STORAGE(X) \
  X(MurvStorageRemoteConfig) \
  X(MurvStorageOpenArgs) \
  X(MurvStorageCloseArgs) \
  X(MurvStorageFlushArgs) \
  X(MurvStorageOpenedEventData) \
  X(MurvCompleteEventData) \
  X(MurvCherryPickResolveRevisionEventData) \
  X(MurvCherryPickUnresolveRevisionEventData) \
  X(MurvRevertResolveRevisionEventData) \
  X(MurvRevertUnresolveRevisionEventData) \
  X(MurvStorageMutableLoadItem) \
  X(MurvStorageMutableLoadArgs) \
  X(MurvStorageMutableStoreItem) \
  X(MurvStorageMutableStoreArgs) \
  X(MurvStorageMutableCompareAndSwapItem) \
  X(MurvStorageMutableCompareAndSwapArgs) \
  X(MurvStorageMutableLoadItemCompleteEventData) \
  X(MurvStorageMutableStoreItemCompleteEventData) \
  X(MurvStorageMutableCompareAndSwapItemCompleteEventData) \
  X(MurvStorageMutableListItem) \
  X(MurvStorageMutableListArgs) \
  X(MurvStorageMutableListEntryEventData) \
  X(MurvStorageMutableListItemCompleteEventData) \
  X(MurvStorageGetItem) \
  X(MurvStorageGetArgs) \
  X(MurvStorageGetResolvedItem) \
  X(MurvStorageGetResolvedArgs) \
  X(MurvStorageGetHeaderEventData) \
  X(MurvStorageGetDataEventData) \
  X(MurvStorageGetItemCompleteEventData) \
  X(MurvStorageGetFileItem) \
  X(MurvStorageGetFileArgs) \
  X(MurvStorageGetFileResolvedItem) \
  X(MurvStorageGetFileResolvedArgs) \
  X(MurvStoragePutItem) \
  X(MurvStoragePutArgs) \
  X(MurvStoragePutResolvedItem) \
  X(MurvStoragePutItemCompleteEventData) \
  X(MurvStoragePutFileItem) \
  X(MurvStoragePutFileArgs) \
  X(MurvStoragePutFileResolvedItem) \
  X(MurvStoragePutFileResolvedArgs) \
  X(MurvStorageUploadItem) \
  X(MurvStorageUploadArgs) \
  X(MurvStorageUploadItemCompleteEventData) \
  X(MurvStorageCopyItem) \
  X(MurvStorageCopyArgs) \
  X(MurvStorageCopyItemCompleteEventData) \
  X(MurvStorageObliterateItem) \
  X(MurvStorageObliterateArgs) \
  X(MurvStorageGetMetadataItem) \
  X(MurvStorageGetMetadataArgs) \
  X(MurvStorageObliterateItemCompleteEventData) \
  X(MurvStorageGetMetadataItemCompleteEventData) \
  X(MurvLinkAddArgs) \
  X(MurvLinkInfoArgs) \
  X(MurvLinkRemoveArgs) \
  X(MurvLinkUpdateArgs) \
  X(MurvLinkBranchCreateEventData) \
  X(MurvLinkChangeEventData) \
  X(MurvLinkEntryEventData) \
  X(MurvLinkInfoEventData) \
  X(MurvLinkStagedEntryEventData) \
  X(MurvLayerAddArgs) \
  X(MurvLayerRemoveArgs) \
  X(MurvLayerAddEventData) \
  X(MurvLayerEntryEventData) \
  X(MurvLayerRemoveEventData) \
  X(MurvLayerStagedEntryEventData) \
  X(MurvLayerListArgs) \
  X(MurvLayerListStagedArgs) \
  X(MurvLinkListArgs) \
  X(MurvLinkListStagedArgs) \
  X(MurvStoragePutResolvedArgs)
