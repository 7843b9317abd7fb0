#pragma once

#include "murv-error-set/src/kinds/kinds.hpp"
#include "murv-error-set/src/sets/error_set.hpp"

namespace murv::error_set {

// Complete sets: every kind but InvalidAddress and ServiceUnavailable, each
// in its own order (the order selects the code-table entry and nothing else).

using BranchError = ErrorSet<
    SetName<struct BranchErrorName>, BranchNotFound, BranchAlreadyExists, DeleteProtected, DeleteCurrent,
    DeleteDefault, Divergent, MaxHistorySearchDepth, NodeNotFound, LinkNotFound, NotFound, FileNotFound,
    RevisionNotFound, LayerNotFound, WriteRequired, Oversized, InvalidPath, InvalidArguments,
    InvalidNodeHierarchy, AddressNotFound, PayloadNotFound, Disconnected, SlowDown, NotAuthorized,
    NotAuthenticated, Maintenance, NoRemote, NotSupported, NotConnected, AlreadyLinked, BranchAdvanced,
    Conflict, IdenticalMetadata, LinkPathNotFound, LocalModifications, LockNotFound, LockNotOwned, NotALayer,
    NotALink, NothingStaged, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using CloneError = ErrorSet<
    SetName<struct CloneErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    BranchNotFound, WriteRequired, Oversized, InvalidPath, InvalidNodeHierarchy, AddressNotFound,
    PayloadNotFound, Disconnected, SlowDown, NotAuthorized, NotAuthenticated, Maintenance, NoRemote,
    NotSupported, AlreadyLinked, LayerNotFound, InvalidArguments, BranchAdvanced, BranchAlreadyExists, Conflict,
    DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, NotConnected,
    MissingIdentity>;

using CommitError = ErrorSet<
    SetName<struct CommitErrorName>, NothingStaged, BranchAdvanced, Conflict, MissingIdentity, NotFound,
    NodeNotFound, LinkNotFound, FileNotFound, InvalidArguments, InvalidPath, InvalidNodeHierarchy,
    AddressNotFound, PayloadNotFound, Disconnected, NotConnected, Oversized, AlreadyLinked, LayerNotFound,
    SlowDown, NotAuthorized, NotAuthenticated, Maintenance, NoRemote, NotSupported, BranchNotFound,
    BranchAlreadyExists, DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, LocalModifications,
    MaxHistorySearchDepth, RevisionNotFound, WriteRequired, LinkPathNotFound, NotALink, NotALayer,
    IdenticalMetadata, LockNotFound, LockNotOwned, RepositoryAlreadyExists, RepositoryNotFound,
    SharedStoreNotFound, TokenNotFound>;

using DependencyError = ErrorSet<
    SetName<struct DependencyErrorName>, FileNotFound, InvalidArguments, NodeNotFound, LinkNotFound, NotFound,
    WriteRequired, Oversized, InvalidPath, AddressNotFound, PayloadNotFound, Disconnected, InvalidNodeHierarchy,
    Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, RevisionNotFound,
    SlowDown, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using DirtyError = ErrorSet<
    SetName<struct DirtyErrorName>, AddressNotFound, InvalidArguments, InvalidNodeHierarchy, InvalidPath,
    LinkNotFound, NodeNotFound, NotFound, Oversized, RevisionNotFound, WriteRequired, Disconnected, Maintenance,
    NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, PayloadNotFound, SlowDown,
    AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using FileHistoryError = ErrorSet<
    SetName<struct FileHistoryErrorName>, InvalidArguments, InvalidPath, FileNotFound, RevisionNotFound,
    BranchNotFound, AddressNotFound, Disconnected, InvalidNodeHierarchy, LinkNotFound, NodeNotFound, NotFound,
    Oversized, PayloadNotFound, WriteRequired, Maintenance, NoRemote, NotAuthenticated, NotAuthorized,
    NotConnected, NotSupported, SlowDown, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, Conflict,
    DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LayerNotFound,
    LinkPathNotFound, LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer,
    NotALink, NothingStaged, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using FileResetError = ErrorSet<
    SetName<struct FileResetErrorName>, InvalidArguments, InvalidPath, RevisionNotFound, BranchNotFound,
    AddressNotFound, InvalidNodeHierarchy, LinkNotFound, NodeNotFound, NotFound, Oversized, WriteRequired,
    Disconnected, Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported,
    PayloadNotFound, SlowDown, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using FilesystemError = ErrorSet<
    SetName<struct FilesystemErrorName>, NodeNotFound, LinkNotFound, NotFound, RevisionNotFound, WriteRequired,
    Oversized, InvalidArguments, InvalidPath, InvalidNodeHierarchy, AddressNotFound, Disconnected, Maintenance,
    NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, PayloadNotFound, SlowDown,
    AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using HistoryError = ErrorSet<
    SetName<struct HistoryErrorName>, AddressNotFound, Disconnected, InvalidArguments, InvalidNodeHierarchy,
    InvalidPath, LinkNotFound, Maintenance, NodeNotFound, NoRemote, NotAuthenticated, NotAuthorized,
    NotConnected, NotFound, NotSupported, Oversized, PayloadNotFound, RevisionNotFound, SlowDown, WriteRequired,
    AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, IdenticalMetadata, LayerNotFound, LinkPathNotFound, LocalModifications,
    LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, FileNotFound,
    MissingIdentity>;

using LayerError = ErrorSet<
    SetName<struct LayerErrorName>, AlreadyLinked, LayerNotFound, LocalModifications, InvalidArguments,
    Disconnected, SlowDown, NotAuthorized, NotAuthenticated, Maintenance, NotFound, NoRemote, NotSupported,
    WriteRequired, AddressNotFound, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict,
    DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, FileNotFound, IdenticalMetadata,
    InvalidNodeHierarchy, InvalidPath, LinkNotFound, LinkPathNotFound, LockNotFound, LockNotOwned,
    MaxHistorySearchDepth, NodeNotFound, NotALayer, NotALink, NotConnected, NothingStaged, Oversized,
    PayloadNotFound, RepositoryAlreadyExists, RepositoryNotFound, RevisionNotFound, SharedStoreNotFound,
    TokenNotFound, MissingIdentity>;

using LinkError = ErrorSet<
    SetName<struct LinkErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    BranchNotFound, WriteRequired, Oversized, InvalidPath, InvalidNodeHierarchy, AddressNotFound,
    PayloadNotFound, Disconnected, NothingStaged, BranchAdvanced, Conflict, InvalidArguments, AlreadyLinked,
    LayerNotFound, SlowDown, NotAuthorized, NotAuthenticated, Maintenance, NoRemote, NotSupported,
    LinkPathNotFound, NotALink, NotALayer, BranchAlreadyExists, DeleteCurrent, DeleteDefault, DeleteProtected,
    Divergent, IdenticalMetadata, LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth,
    NotConnected, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using MergeError = ErrorSet<
    SetName<struct MergeErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    BranchNotFound, WriteRequired, Oversized, InvalidPath, InvalidNodeHierarchy, AddressNotFound,
    PayloadNotFound, Disconnected, NothingStaged, BranchAdvanced, Conflict, InvalidArguments, AlreadyLinked,
    LayerNotFound, SlowDown, NotAuthorized, NotAuthenticated, Maintenance, NoRemote, NotSupported,
    LinkPathNotFound, NotALink, NotALayer, BranchAlreadyExists, NotConnected, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, LocalModifications, MaxHistorySearchDepth, IdenticalMetadata, LockNotFound,
    LockNotOwned, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using PushError = ErrorSet<
    SetName<struct PushErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    WriteRequired, Oversized, InvalidPath, InvalidNodeHierarchy, AddressNotFound, PayloadNotFound, Disconnected,
    InvalidArguments, AlreadyLinked, LayerNotFound, SlowDown, NotAuthorized, NotAuthenticated, Maintenance,
    NoRemote, NotSupported, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LinkPathNotFound, LocalModifications,
    LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NotConnected, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using RealizeError = ErrorSet<
    SetName<struct RealizeErrorName>, InvalidArguments, WriteRequired, NoRemote, RevisionNotFound,
    LocalModifications, Disconnected, NotAuthenticated, NotAuthorized, SlowDown, Maintenance, AlreadyLinked,
    BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, InvalidNodeHierarchy, InvalidPath,
    LayerNotFound, LinkNotFound, LinkPathNotFound, LockNotFound, LockNotOwned, MaxHistorySearchDepth,
    NodeNotFound, NotALayer, NotALink, NotFound, NothingStaged, NotSupported, RepositoryAlreadyExists,
    RepositoryNotFound, SharedStoreNotFound, TokenNotFound, AddressNotFound, NotConnected, Oversized,
    PayloadNotFound, MissingIdentity>;

using RepositoryError = ErrorSet<
    SetName<struct RepositoryErrorName>, RepositoryAlreadyExists, RepositoryNotFound, NodeNotFound,
    LinkNotFound, NotFound, FileNotFound, RevisionNotFound, BranchNotFound, BranchAlreadyExists, WriteRequired,
    Oversized, InvalidPath, InvalidNodeHierarchy, InvalidArguments, AddressNotFound, PayloadNotFound,
    AlreadyLinked, LayerNotFound, Disconnected, SlowDown, NotAuthorized, NotAuthenticated, Maintenance,
    NoRemote, NotSupported, SharedStoreNotFound, Conflict, NothingStaged, BranchAdvanced, LinkPathNotFound,
    NotALink, NotALayer, LockNotFound, LockNotOwned, TokenNotFound, IdenticalMetadata, LocalModifications,
    DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, MaxHistorySearchDepth, NotConnected,
    MissingIdentity>;

using RevisionDiffError = ErrorSet<
    SetName<struct RevisionDiffErrorName>, AddressNotFound, InvalidNodeHierarchy, InvalidPath, LinkNotFound,
    NodeNotFound, NotFound, Oversized, RevisionNotFound, WriteRequired, Disconnected, InvalidArguments,
    Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, PayloadNotFound,
    SlowDown, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using RevisionLookupError = ErrorSet<
    SetName<struct RevisionLookupErrorName>, AddressNotFound, Disconnected, InvalidArguments,
    InvalidNodeHierarchy, InvalidPath, LinkNotFound, Maintenance, NodeNotFound, NoRemote, NotAuthenticated,
    NotAuthorized, NotConnected, NotFound, NotSupported, Oversized, PayloadNotFound, RevisionNotFound, SlowDown,
    WriteRequired, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, FileNotFound,
    MissingIdentity>;

using StageError = ErrorSet<
    SetName<struct StageErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    BranchNotFound, BranchAlreadyExists, WriteRequired, Oversized, InvalidPath, InvalidNodeHierarchy,
    AddressNotFound, PayloadNotFound, Disconnected, NotConnected, NothingStaged, BranchAdvanced, Conflict,
    InvalidArguments, AlreadyLinked, LayerNotFound, SlowDown, NotAuthorized, NotAuthenticated, Maintenance,
    NoRemote, NotSupported, LinkPathNotFound, NotALink, NotALayer, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, LocalModifications, MaxHistorySearchDepth, IdenticalMetadata, LockNotFound,
    LockNotOwned, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using StateError = ErrorSet<
    SetName<struct StateErrorName>, NodeNotFound, LinkNotFound, NotFound, RevisionNotFound, WriteRequired,
    Oversized, InvalidArguments, InvalidPath, InvalidNodeHierarchy, AddressNotFound, Disconnected, Maintenance,
    NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, PayloadNotFound, SlowDown,
    AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent, DeleteDefault,
    DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;

using StatusError = ErrorSet<
    SetName<struct StatusErrorName>, NodeNotFound, LinkNotFound, NotFound, FileNotFound, RevisionNotFound,
    WriteRequired, Oversized, InvalidArguments, InvalidPath, InvalidNodeHierarchy, AddressNotFound,
    PayloadNotFound, AlreadyLinked, LayerNotFound, Disconnected, SlowDown, NotAuthorized, NotAuthenticated,
    Maintenance, NoRemote, NotSupported, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict,
    DeleteCurrent, DeleteDefault, DeleteProtected, Divergent, IdenticalMetadata, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NotConnected,
    NothingStaged, RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound,
    MissingIdentity>;

using UnstageError = ErrorSet<
    SetName<struct UnstageErrorName>, InvalidArguments, InvalidPath, InvalidNodeHierarchy, LinkNotFound,
    NodeNotFound, NotFound, RevisionNotFound, WriteRequired, AddressNotFound, Oversized, Disconnected,
    Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported, PayloadNotFound,
    SlowDown, AlreadyLinked, BranchAdvanced, BranchAlreadyExists, BranchNotFound, Conflict, DeleteCurrent,
    DeleteDefault, DeleteProtected, Divergent, FileNotFound, IdenticalMetadata, LayerNotFound, LinkPathNotFound,
    LocalModifications, LockNotFound, LockNotOwned, MaxHistorySearchDepth, NotALayer, NotALink, NothingStaged,
    RepositoryAlreadyExists, RepositoryNotFound, SharedStoreNotFound, TokenNotFound, MissingIdentity>;


// Partial sets.

using AnchorWriteError = ErrorSet<
    SetName<struct AnchorWriteErrorName>, InvalidArguments, WriteRequired>;

using ArgumentError = ErrorSet<
    SetName<struct ArgumentErrorName>, InvalidArguments>;

using CompressionError = ErrorSet<
    SetName<struct CompressionErrorName>, NotSupported>;

using FindError = ErrorSet<
    SetName<struct FindErrorName>, SlowDown>;

using ImmutableError = ErrorSet<
    SetName<struct ImmutableErrorName>, AddressNotFound, PayloadNotFound, Disconnected, InvalidArguments,
    Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotFound, NotSupported, Oversized,
    SlowDown>;

using InstanceError = ErrorSet<
    SetName<struct InstanceErrorName>, WriteRequired, NodeNotFound, LinkNotFound, NotFound, FileNotFound,
    Oversized, InvalidPath, AddressNotFound, PayloadNotFound, Disconnected, SlowDown, Maintenance, NotConnected,
    NoRemote, NotAuthenticated, NotAuthorized, NotSupported>;

using LocalUserInfoError = ErrorSet<
    SetName<struct LocalUserInfoErrorName>, TokenNotFound, RepositoryNotFound, Disconnected, SlowDown,
    NotAuthorized, NotAuthenticated, Maintenance, NotFound, AddressNotFound, NoRemote, NotSupported, Oversized>;

using LockQueryError = ErrorSet<
    SetName<struct LockQueryErrorName>, Disconnected, InvalidArguments, SlowDown, NotAuthorized,
    NotAuthenticated, Maintenance, NotFound, AddressNotFound, NoRemote, NotSupported, InvalidPath, Oversized>;

using LoginError = ErrorSet<
    SetName<struct LoginErrorName>, Disconnected, SlowDown, NotAuthorized, NotAuthenticated, Maintenance,
    NotFound, AddressNotFound, NoRemote, NotSupported, Oversized, TokenNotFound>;

using MetadataAccessError = ErrorSet<
    SetName<struct MetadataAccessErrorName>, InvalidArguments, Disconnected, NodeNotFound, LinkNotFound,
    NotFound, WriteRequired, Oversized, InvalidPath, AddressNotFound, PayloadNotFound, SlowDown, Maintenance,
    NotConnected, NoRemote, NotAuthenticated, NotAuthorized, NotSupported, FileNotFound>;

using MetadataError = ErrorSet<
    SetName<struct MetadataErrorName>, InvalidArguments, FileNotFound, Oversized, NodeNotFound, LinkNotFound,
    NotFound, WriteRequired, InvalidPath, AddressNotFound, PayloadNotFound, Disconnected, SlowDown, Maintenance,
    NoRemote, NotAuthenticated, NotAuthorized, NotConnected, NotSupported>;

using MetadataSetError = ErrorSet<
    SetName<struct MetadataSetErrorName>, InvalidArguments, NodeNotFound, LinkNotFound, NotFound, WriteRequired,
    Oversized, InvalidPath, AddressNotFound, PayloadNotFound, Disconnected, SlowDown, Maintenance, NotConnected,
    NoRemote, NotAuthenticated, NotAuthorized, NotSupported, FileNotFound>;

using NodeNameError = ErrorSet<
    SetName<struct NodeNameErrorName>, InvalidArguments, Oversized>;

using PathError = ErrorSet<
    SetName<struct PathErrorName>, InvalidPath>;

using RemoteError = ErrorSet<
    SetName<struct RemoteErrorName>, Disconnected, SlowDown, NotAuthorized, NotAuthenticated, Maintenance,
    NotFound, AddressNotFound, NoRemote, NotSupported, Oversized>;

using ServiceClientError = ErrorSet<
    SetName<struct ServiceClientErrorName>, ServiceUnavailable>;

using SharedStoreError = ErrorSet<
    SetName<struct SharedStoreErrorName>, SharedStoreNotFound, AddressNotFound, Disconnected, InvalidPath,
    Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotFound, NotSupported, Oversized, PayloadNotFound,
    SlowDown>;

using StorageError = ErrorSet<
    SetName<struct StorageErrorName>, AddressNotFound, PayloadNotFound, NotConnected, Disconnected, SlowDown,
    Oversized, InvalidArguments, Maintenance, NoRemote, NotAuthenticated, NotAuthorized, NotFound, NotSupported>;

using StoreError = ErrorSet<
    SetName<struct StoreErrorName>, AddressNotFound, PayloadNotFound, SlowDown, Oversized, NotFound,
    Disconnected, NotAuthorized, NotAuthenticated, Maintenance, NoRemote, NotSupported>;

using TokenExchangeError = ErrorSet<
    SetName<struct TokenExchangeErrorName>, NotAuthenticated, NotAuthorized, Disconnected, SlowDown,
    Maintenance, NotFound, AddressNotFound, NoRemote, NotSupported, Oversized>;

using TokenStoreError = ErrorSet<
    SetName<struct TokenStoreErrorName>, TokenNotFound>;

using TreeLoadError = ErrorSet<
    SetName<struct TreeLoadErrorName>, InvalidArguments, AddressNotFound, PayloadNotFound, NotFound>;

using UserInfoError = ErrorSet<
    SetName<struct UserInfoErrorName>, Disconnected, NotAuthenticated, NotAuthorized, NoRemote, Maintenance,
    NotFound, AddressNotFound, NotSupported, Oversized, SlowDown>;


// The branch and repository metadata calls report the same set.
using BranchRepositoryMetadataError = MetadataAccessError;


}  // namespace murv::error_set
